// The machine's tag from its id and host name, the kernel's bound of
// process ids, and the tagged names written, read and judged stale.
#include "platform/system/tagged_name.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

namespace {

// The kernel's ceiling of pid_max (PID_MAX_LIMIT on 64-bit machines).
constexpr long pid_ceiling = 4194304;

// The largest n a tagged name carries, as for a pid: 2^31 - 1.
constexpr long number_ceiling = 0x7fffffff;

// Whether no process pid runs (a signal 0 finds none); a pid of this
// process's group or of every process is never asked.
bool writer_gone(long pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

const std::string& machine_tag()
{
    static const std::string tag = [] {
        std::string id;
        for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            if (std::FILE* f = std::fopen(file, "re")) {
                char line[128] = {};
                if (std::fgets(line, sizeof line, f) != nullptr)
                    id = line;
                std::fclose(f);
                if (!id.empty())
                    break;
            }
        }
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        id += '\n';
        id += host;
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (const char c : id)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        return std::string(hex);
    }();
    return tag;
}

long pid_limit(const char* pid_max)
{
    // digits, then only white space: "32768\n"
    long value = 0;
    const char* p = pid_max;
    while (*p >= '0' && *p <= '9' && value <= pid_ceiling)
        value = value * 10 + (*p++ - '0');
    if (p == pid_max || value > pid_ceiling)
        return pid_ceiling;
    while (*p == ' ' || *p == '\t' || *p == '\n')
        ++p;
    // the kernel keeps pid_max above its reserved ids; 2 at the least lets
    // process 1 be named
    return *p == '\0' && value >= 2 ? value : pid_ceiling;
}

long pid_limit()
{
    static const long limit = [] {
        char text[32] = {};
        if (std::FILE* f = std::fopen("/proc/sys/kernel/pid_max", "re")) {
            const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
            text[n] = '\0';
            std::fclose(f);
        }
        return pid_limit(text);
    }();
    return limit;
}

std::string tagged_name(const std::string& prefix, long pid, long n)
{
    return prefix + machine_tag() + "-" + std::to_string(pid) + "-" + std::to_string(n);
}

bool tagged_name_tail(const std::string& text, long& pid, long& n)
{
    const std::string& tag = machine_tag();
    if (text.size() <= tag.size() || text.compare(0, tag.size(), tag) != 0 || text[tag.size()] != '-')
        return false;
    std::size_t i = tag.size() + 1;
    // at most 10 digits, no leading zero, up to limit
    const auto number = [&](long& value, long limit) {
        const std::size_t start = i;
        value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 10)
            value = value * 10 + (text[i++] - '0');
        return i > start && !(text[start] == '0' && i - start > 1) && value <= limit;
    };
    return number(pid, pid_limit() - 1) && pid > 0 && i < text.size() && text[i++] == '-' &&
           number(n, number_ceiling) && i == text.size();
}

bool tagged_leftover(const struct stat& entry, long pid, own_names own)
{
    if (entry.st_uid != ::geteuid())
        return false;
    if (pid == static_cast<long>(::getpid()))
        return own == own_names::finished;
    return writer_gone(pid);
}

}  // namespace platform
