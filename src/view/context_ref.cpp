#include "view/context_ref.hpp"

#include <unordered_map>

namespace view {

namespace {

// Few elements are ever referenced, so their lives are kept here rather than in every element. UI thread only, as
// the tree is; never destroyed, so that elements destroyed at exit can still look.
std::unordered_map<const Element*, std::shared_ptr<detail::ElementLife>>& lives() {
  static auto* table = new std::unordered_map<const Element*, std::shared_ptr<detail::ElementLife>>();
  return *table;
}

std::shared_ptr<detail::ElementLife> lifeOf(Element& element) {
  if (!element.isMounted()) return nullptr;
  auto& table = lives();
  if (auto found = table.find(&element); found != table.end()) return found->second;
  auto parent = element.parent() ? lifeOf(*element.parent()) : nullptr;
  auto life =
      std::make_shared<detail::ElementLife>(detail::ElementLife{.element = &element, .parent = std::move(parent)});
  table.emplace(&element, life);
  return life;
}

}  // namespace

namespace detail {

void elementLeft(const Element& element) {
  auto& table = lives();
  if (table.empty()) return;
  auto found = table.find(&element);
  if (found == table.end()) return;
  found->second->element = nullptr;
  table.erase(found);
}

void elementMoved(const Element& element) {
  auto& table = lives();
  if (table.empty()) return;
  auto found = table.find(&element);
  if (found == table.end()) return;
  found->second->parent = element.parent() ? lifeOf(*element.parent()) : nullptr;
}

}  // namespace detail

ContextRef::ContextRef(Context& context) : life_(lifeOf(static_cast<Element&>(context))) {}

Context* ContextRef::get() const { return life_ ? life_->element : nullptr; }

Context* ContextRef::nearest() const {
  for (const auto* life = life_.get(); life; life = life->parent.get())
    if (life->element) return life->element;
  return nullptr;
}

}  // namespace view
