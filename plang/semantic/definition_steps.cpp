// Names, type names, parameter lists, blocks and declarations, as every definition compiles them.
#include "plang/semantic/definition_steps.hpp"

#include <boost/make_shared.hpp>

#include "plang/expression/declare.hpp"
#include "plang/expression/statements.hpp"
#include "plang/node_memory.hpp"
#include "plang/nspace.hpp"
#include "plang/semantic/core.hpp"
#include "plang/semantic/s_statement.hpp"

namespace plang::detail::semantic {

// Compiles the pieces that every definition shares. identifier_text reads a name two levels below
// its node. eval_type resolves a type name through the primitive or library keyword tables of
// core<wchar_t>, or through the namespace's find_typeid for a user-defined name, and the parameter
// and declaration builders rely on it. Statements and declarators are compiled by
// s_statement<wchar_t>; this code only gathers their results into a c_compound or an e_declare
// node.
std::wstring identifier_text(const syntax_node& identifier) { return std::wstring(identifier.at(0).at(0).text()); }

std::uint32_t eval_type(nspace* ns, const syntax_node& type_name) {
  const syntax_node& type = type_name.at(0);
  switch (type.id()) {
    case rule::primitive_type:
      return core<wchar_t>::eval_primitive_type(type);
    case rule::library_type:
      return core<wchar_t>::eval_ex_type(type);
    default:  // identifier
      return ns->find_typeid(identifier_text(type));
  }
}

table::parameter_list eval_parameters(nspace* ns, const syntax_node& parameters) {
  // parameter -> type_name ("&" / ws+) identifier
  table::parameter_list list;
  list.reserve(parameters.size());
  for (const syntax_node& p : parameters) {
    const std::uint32_t type = eval_type(ns, p.at(0));
    // A parameter with three children has a reference marker between its type and name, so the
    // name is the third child; otherwise it is the second.
    const bool reference = p.size() == 3;
    list.push_back(table::parameter{reference, type, identifier_text(p.at(reference ? 2 : 1))});
  }
  return list;
}

boost::shared_ptr<control> eval_block(nspace* ns, const syntax_node& block) {
  control_list statements;
  statements.reserve(block.size());
  for (const syntax_node& s : block) statements.push_back(s_statement<wchar_t>::eval_statement(s, ns));
  return plang::node_memory::make<c_compound>(std::move(statements));
}

expression_handle eval_declaration(nspace* ns, const syntax_node& declaration) {
  const syntax_node& kids = declaration;
  const std::uint32_t type = eval_type(ns, kids.at(0));
  // The first child is the type; each child after it is a declarator or a reference declarator,
  // compiled with that type and kept in order.
  expression_list declarators(kids.size() - 1);
  for (std::size_t i = 1; i < kids.size(); ++i) {
    declarators[i - 1] = kids[i].id() == rule::declarator
                             ? s_statement<wchar_t>::eval_declarator(kids[i], type, ns)
                             : s_statement<wchar_t>::eval_ref_declarator(kids[i], type, ns);
  }
  return plang::node_memory::make<e_declare>(std::move(declarators));
}

}  // namespace plang::detail::semantic
