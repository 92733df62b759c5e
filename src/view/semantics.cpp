#include "view/semantics.hpp"

namespace view {

void SemanticsElement::rebuild() { updateChild(child_, semantics().child); }

std::unique_ptr<Element> Semantics::createElement() const { return std::make_unique<SemanticsElement>(); }

}  // namespace view
