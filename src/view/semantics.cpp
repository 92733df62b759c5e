/*
 * Builds the elements behind Semantics and ExcludeSemantics, each holding just the described
 * child, and answers whether an element cuts its subtree off.
 */
#include "view/semantics.hpp"

namespace view {

void SemanticsElement::rebuild() { updateChild(child_, description<Semantics>().child); }

std::unique_ptr<Element> Semantics::createElement() const { return std::make_unique<SemanticsElement>(); }

namespace {

class ExcludeSemanticsElement final : public SingleChildElement {
 public:
  bool excluding() const { return description<ExcludeSemantics>().exclude; }

 protected:
  void rebuild() override { updateChild(child_, description<ExcludeSemantics>().child); }
  bool paintsItself() const override { return false; }
};

}  // namespace

std::unique_ptr<Element> ExcludeSemantics::createElement() const { return std::make_unique<ExcludeSemanticsElement>(); }

// The element's type is local to this file, so callers ask here; an element of another type, or
// one with exclude off, gives false.
bool excludesSemantics(const Element& element) {
  const auto* e = dynamic_cast<const ExcludeSemanticsElement*>(&element);
  return e && e->excluding();
}

}  // namespace view
