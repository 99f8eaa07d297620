// The system shell and the slot that holds the shell in use.
#include "platform/shell/internal.hpp"
#include "platform/shell/shell.hpp"
#include "platform/system/error.hpp"

namespace platform::shell {
namespace {

// The default shell: opens and copies go straight to open_file and copy_entry, and deletes go
// through a confirmation first.
class system_operations final : public operations {
public:
    // The first and last arguments are ignored; only the file and its parameters reach open_file.
    int open(const std::wstring&, const std::wstring& file, const std::wstring& parameters, int) override
    {
        return open_file(file, parameters);
    }

    int copy(const std::wstring& source, const std::wstring& destination, copy_result& result) override
    {
        return copy_entry(source, destination, result);
    }
    using operations::copy;

    int remove(const std::wstring& path) override
    {
        if (!entry_exists(path)) return set_error("no such entry");
        // A negative answer returns -1 without setting an error here, while zero is a refusal
        // reported as 1 with its own error text, so callers can tell a declined delete from a
        // failed one.
        const int answer = ask_yes_no(delete_title(), delete_question(path));
        if (answer < 0) return -1;
        if (answer == 0) {
            set_error("the delete was declined");
            return 1;
        }
        return remove_for_good(path);
    }

    const icon& icon_of(const std::wstring& path) override { return builtin_icon(kind_of(path)); }
    using operations::icon_of;
};

// The installed shell stays null until install is called; returning the slot by reference lets
// install write it and current read it.
operations*& installed()
{
    static operations* shell = nullptr;
    return shell;
}

}  // namespace

const icon& operations::icon_of(const std::wstring&, icon_kind kind) { return builtin_icon(kind); }

// Runs the copy_result overload, which a derived shell may override, then hands back its outcome
// and the name the copy was renamed to.
int operations::copy(const std::wstring& source, const std::wstring& destination, std::wstring& renamed_to)
{
    copy_result result;
    const int outcome = copy(source, destination, result);
    renamed_to = result.renamed_to;
    return outcome;
}

operations& system_shell()
{
    static system_operations shell;
    return shell;
}

operations& current()
{
    operations* shell = installed();
    // With no shell installed, or after install(nullptr), the system shell serves.
    return shell ? *shell : system_shell();
}

void install(operations* shell) { installed() = shell; }

}  // namespace platform::shell
