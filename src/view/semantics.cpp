#include "view/semantics.hpp"

namespace view {

void SemanticsElement::rebuild() { updateChild(child_, description<Semantics>().child); }

std::unique_ptr<Element> Semantics::createElement() const { return std::make_unique<SemanticsElement>(); }

}  // namespace view
