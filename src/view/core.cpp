/*
 * Keeps a tree of elements in step with the views that builds return, then lays out, paints and
 * hit-tests that tree. A build yields a view, and updateChild or updateChildren compares it with
 * what the slot holds, then keeps, updates, or discards and inflates the element there. Changes
 * only mark flags (dirty_, needsLayout_) and ask the stage for work, so building and layout come
 * later, from outside. Elements with a handle are parked in the stage when discarded, so that they
 * can reappear elsewhere in the same frame with their state. Providers are reached through a chain
 * of pointers that each element takes from its parent at mount.
 */
#include "view/core.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/log.hpp"
#include "view/canvas.hpp"
#include "view/context_ref.hpp"
#include "view/stage.hpp"

namespace view {

// ---- View ----

View View::keyed(Key key) const { return rewrapped(std::move(key), node_ ? node_->handle : nullptr); }

// Nodes are shared between views, so the key and handle go on a new node that forwards type, value
// and creation to the old one. The element made is the inner node's own kind, and matching by type
// sees through the wrapper.
View View::rewrapped(Key key, std::shared_ptr<detail::HandleSlot> handle) const {
  View v;
  if (!node_) return v;
  struct Rewrapped final : detail::Node {
    std::shared_ptr<const detail::Node> inner;
    const std::type_info& type() const override { return inner->type(); }
    const void* value() const override { return inner->value(); }
    // A wrapped node never equals a bare one, even with the same value inside, so gaining or
    // losing a key or handle counts as a change.
    bool equals(const Node& o) const override {
      const auto* r = dynamic_cast<const Rewrapped*>(&o);
      return r && handle == o.handle && key == o.key && inner->equals(*r->inner);
    }
    std::unique_ptr<Element> create() const override { return inner->create(); }
  };
  auto node = std::make_shared<Rewrapped>();
  node->inner = node_;
  node->key = std::move(key);
  node->handle = std::move(handle);
  v.node_ = std::move(node);
  return v;
}

// An empty view answers with one shared empty key, so the reference returned stays valid.
const Key& View::key() const {
  static const Key none;
  return node_ ? node_->key : none;
}

// ---- Context ----

Element& Context::self() { return static_cast<Element&>(*this); }
const Element& Context::self() const { return static_cast<const Element&>(*this); }

void Context::afterFrame(std::function<void()> fn) { self().ownStage().afterFrame(std::move(fn)); }

// Gives an empty rectangle until the first layout has set a size.
Rect Context::globalRect() const {
  const auto& e = self();
  if (!e.hasSize()) return {};
  return e.globalTransform().apply(Rect::of({}, e.size()));
}

Size Context::size() const { return self().size(); }
bool Context::hasSize() const { return self().hasSize(); }
Stage& Context::stage() const { return self().ownStage(); }

// ---- Element ----

Element::Element() = default;
// Repeats what unmount reports, for an element destroyed without it; the second report finds no
// entry and does nothing.
Element::~Element() { detail::elementLeft(*this); }

// Place, stage and providers are set before firstBuild, because the build may look up providers or
// schedule work. A parent that is itself a provider becomes the head of the child's chain;
// otherwise the child shares its parent's chain.
void Element::mount(Element* parent, Stage& stage) {
  parent_ = parent;
  stage_ = &stage;
  depth_ = parent ? parent->depth_ + 1 : 0;
  if (parent)
    providers_ = dynamic_cast<ProviderElement*>(parent) ? static_cast<ProviderElement*>(parent) : parent->providers_;
  else
    providers_ = stage.inherited_;
  // Must come before firstBuild: marking for build or layout, and taking a ContextRef, do nothing
  // for an element that is not mounted.
  mounted_ = true;
  // A new element may say something where nothing was said.
  stage.noteCame(*this);
  if (auto* n = view_.node(); n && n->handle) n->handle->element = this;
  firstBuild();
}

void Element::firstBuild() { rebuild(); }

void Element::update(const View& next) {
  const View previous = std::exchange(view_, next);
  if (auto* n = view_.node(); n && n->handle) n->handle->element = this;
  // A handle given up for another one no longer names this element.
  if (const auto* p = previous.node();
      p && p->handle && p->handle != view_.node()->handle && p->handle->element == this)
    p->handle->element = nullptr;
  // The rebuild below covers any build already scheduled; when the stage gets to that one,
  // rebuildIfDirty finds the flag clear and returns.
  dirty_ = false;
  didUpdate(previous);
  rebuild();
  if (laysOut()) markNeedsLayout();
  if (paintsItself()) markNeedsPaint();
}

void Element::didUpdate(const View&) {}

// Lets go of everything that points here: the providers' dependent lists, the handle, the stage
// and the ContextRefs. The handle is cleared only if it still names this element, as another may
// have taken it over.
void Element::unmount() {
  detachDependencies();
  if (auto* n = view_.node(); n && n->handle && n->handle->element == this) n->handle->element = nullptr;
  if (stage_) stage_->forget(*this);
  mounted_ = false;
  detail::elementLeft(*this);
}

// The flag also means "already scheduled", so several marks before the next build lead to one
// build.
void Element::markNeedsBuild() {
  if (!mounted_ || dirty_) return;
  dirty_ = true;
  stage_->scheduleBuild(*this);
}

void Element::rebuildIfDirty() {
  if (!dirty_ || !mounted_) return;
  // Cleared before the build, so that a mark made while building schedules another one instead of
  // being lost.
  dirty_ = false;
  rebuild();
}

void Element::forEachChild(const std::function<void(Element&)>&) {}

Element* Element::firstChild() {
  Element* first = nullptr;
  forEachChild([&](Element& c) {
    if (!first) first = &c;
  });
  return first;
}

std::unique_ptr<Element> Element::inflate(const View& v) {
  // A view with a handle whose element left its old place in this frame moves here with its subtree and state.
  if (const auto& h = v.node()->handle) {
    if (auto moved = stage_->unpark(h.get())) {
      if (moved->view_.node()->type() == v.node()->type()) {
        // Comes before update, whose rebuild must already see the providers of the new place.
        moved->reattach(this);
        moved->update(v);
        // reattach sets the layout flag only within the subtree; this carries it up to the new
        // ancestors.
        moved->markNeedsLayout();
        return moved;
      }
      // The same handle now stands for another type of view, so the parked element cannot be
      // reused and ends here.
      moved->unmount();
    }
  }
  // The handle names an element still shown elsewhere. If that one leaves later in this frame, it takes this
  // element's place; if it stays, the handle is used twice and both are kept.
  Element* shown = v.node()->handle ? v.node()->handle->element : nullptr;
  auto e = v.node()->create();
  e->view_ = v;
  e->mount(this, *stage_);
  // `shown` was read before mounting, since mount makes the handle name the new element.
  if (shown) stage_->standIns_.push_back({e.get(), shown});
  return e;
}

// Takes a child out of the tree for good or for the rest of the frame. Its old area is damaged
// first, while its parent links still give its position.
void Element::discard(std::unique_ptr<Element> child) {
  if (child->hasSize_) {
    stage_->damage(child->globalTransform().apply(child->visual_));
    // What it covered may be under the pointer now.
    stage_->pointerMayHaveMoved();
  }
  invalidatePaintCache(this);
  // What has a handle is kept until the builds of this frame are done, in case the same handle shows up elsewhere:
  // the child itself, or else the outermost such elements within it. One made only to stand in for an element
  // shown elsewhere (see inflate) goes, though what it holds may be kept.
  const auto keeps = [this](const Element& e) {
    return e.view_.node() && e.view_.node()->handle &&
           std::ranges::none_of(stage_->standIns_, [&](const auto& s) { return s.made == &e; });
  };
  if (keeps(*child)) {
    stage_->park(std::move(child));
    return;
  }
  // The elements are collected first and taken out afterwards, because swapChild changes the child
  // lists that the search is walking.
  std::vector<Element*> kept;
  std::function<void(Element&)> find = [&](Element& e) {
    e.forEachChild([&](Element& c) {
      if (keeps(c))
        kept.push_back(&c);
      else
        find(c);
    });
  };
  find(*child);
  for (Element* e : kept) {
    std::unique_ptr<Element> taken;
    // `taken` goes in empty and comes out owning the element, leaving its old parent without it.
    // So the unmount below does not reach what was parked.
    if (e->parent_->swapChild(*e, taken)) stage_->park(std::move(taken));
  }
  child->unmount();
}

// Works from the top down, as each element derives its depth and provider chain from its parent's.
// Under a parent of depth 4 the moved element gets 5 and its children 6.
void Element::reattach(Element* parent) {
  parent_ = parent;
  stage_->noteReparented();
  detail::elementMoved(*this);
  std::function<void(Element&, Element*)> fix = [&](Element& e, Element* p) {
    e.depth_ = p ? p->depth_ + 1 : 0;
    e.providers_ = p ? (dynamic_cast<ProviderElement*>(p) ? static_cast<ProviderElement*>(p) : p->providers_)
                     : e.stage_->inherited_;
    // Inherited values may differ at the new place: everything below reads them again.
    e.detachDependencies();
    e.markNeedsBuild();
    e.needsLayout_ = true;
    // The handles within are this subtree's again, should an element made for one meanwhile have taken it.
    if (auto* n = e.view_.node(); n && n->handle) n->handle->element = &e;
    e.forEachChild([&](Element& c) { fix(c, &e); });
  };
  fix(*this, parent);
}

// Brings one slot to `next`. An empty view clears it; a matching type, key and handle keeps the
// element and its state; anything else replaces it.
void Element::updateChild(std::unique_ptr<Element>& slot, const View& next) {
  if (!next) {
    if (slot) {
      discard(std::move(slot));
      markNeedsLayout();
    }
    return;
  }
  if (slot) {
    const auto* old = slot->view_.node();
    // The very same node means nothing below can differ on this account, so the whole subtree is
    // skipped.
    if (old == next.node()) return;
    // A handle that names no element yet (one made afresh by each build, to find the element later) names the one
    // already here: otherwise every build would make the subtree again, and a focus or state inside it would go.
    const auto& handle = next.node()->handle;
    const bool sameName = old->handle == handle || (handle && !handle->element);
    if (old->type() == next.node()->type() && old->key == next.node()->key && sameName) {
      if (old->equals(*next.node())) {
        slot->view_ = next;
        return;
      }
      slot->update(next);
      return;
    }
    // Discarding comes before inflating, so that a handle inside the old subtree is already parked
    // when the new one asks for it. Wrapping a view with a handle in another view keeps its state
    // this way.
    discard(std::move(slot));
  }
  slot = inflate(next);
  markNeedsLayout();
}

// Pairs old children with new views: keyed ones by key wherever they stand, unkeyed ones by their
// order among the unkeyed. From A, B, C to C, A (all keyed), C is kept from index 2 and A from 0;
// 0 < 2 reports a reorder, and B is discarded.
void Element::updateChildren(std::vector<std::unique_ptr<Element>>& slots, const std::vector<View>& next) {
  auto old = std::move(slots);
  slots.clear();
  slots.reserve(next.size());
  std::unordered_map<std::string, std::size_t> keyed;
  for (std::size_t i = 0; i < old.size(); ++i) {
    const Key& k = old[i]->view_.key();
    // With duplicate keys the first child keeps the entry; a later one is never matched and is
    // discarded at the end.
    if (!k.empty()) keyed.emplace(k.text(), i);
  }
  std::size_t unkeyed = 0;
  bool changed = old.size() != next.size();
  // Children kept in another order paint in another order, though none of them may move.
  std::optional<std::size_t> lastKept;
  bool reordered = false;
  const auto kept = [&](std::size_t i) {
    reordered = reordered || (lastKept && i < *lastKept);
    lastKept = i;
  };
  for (const View& v : next) {
    if (!v) continue;
    std::unique_ptr<Element> e;
    if (!v.key().empty()) {
      // The slot is null once a child was taken from it, so a second view with the same key gets a
      // new element.
      if (auto it = keyed.find(v.key().text()); it != keyed.end() && old[it->second]) {
        if (old[it->second]->view_.node()->type() == v.node()->type()) {
          e = std::move(old[it->second]);
          kept(it->second);
        }
      }
    } else {
      while (unkeyed < old.size() && (!old[unkeyed] || !old[unkeyed]->view_.key().empty())) ++unkeyed;
      if (unkeyed < old.size()) {
        if (old[unkeyed]->view_.node()->type() == v.node()->type()) {
          e = std::move(old[unkeyed]);
          kept(unkeyed);
        }
        // The old child is used up even when its type differs. Going from Text, Image, Text to
        // Image, Text matches nothing: Image meets Text, then Text meets Image, and both are made
        // anew.
        ++unkeyed;
      }
    }
    if (!e) changed = true;
    updateChild(e, v);
    slots.push_back(std::move(e));
  }
  for (auto& o : old) {
    if (o) {
      discard(std::move(o));
      changed = true;
    }
  }
  if (changed) markNeedsLayout();
  if (reordered) markNeedsPaint();
}

// Returns the earlier size when nothing is marked and the constraints are the same. Otherwise the
// result of performLayout is forced into the constraints, whatever it asked for.
Size Element::layout(const Constraints& c) {
  if (!needsLayout_ && hasSize_ && c == constraints_) return size_;
  constraints_ = c;
  const Size s = c.constrain(performLayout(c));
  needsLayout_ = false;
  if (hasSize_ && s != size_) {
    // Must run before size_ and visual_ change, as it is the old area that has to be painted over.
    stage_->damage(globalTransform().apply(visual_));
    stage_->noteMoved(*this);
    invalidatePaintCache(this);
  } else if (!hasSize_) {
    stage_->noteMoved(*this);
    invalidatePaintCache(parent_);
  }
  size_ = s;
  hasSize_ = true;
  updateVisual();
  return s;
}

// The visual rectangle also covers children that reach outside, unless they are clipped. An own
// rectangle 100 wide with a child 30 wide at x = 90 gives 120. It relies on the children's sizes
// and offsets being settled.
void Element::updateVisual() {
  visual_ = ownVisualRect();
  if (clipsChildren()) return;
  forEachChild([&](Element& c) {
    if (c.hasSize_) visual_ = visual_.united(childTransform(c).apply(c.visual_));
  });
}

// The old area is damaged before the offset changes, since globalTransform reads it. An unchanged
// offset costs nothing, so a parent may set it at every layout.
void Element::setOffset(Point offset) {
  if (offset == offset_) return;
  if (hasSize_ && mounted_) {
    stage_->damage(globalTransform().apply(visual_));
    stage_->noteMoved(*this);
  }
  // The element's own picture is unchanged; the picture of what holds it is not.
  invalidatePaintCache(parent_);
  offset_ = offset;
}

void Element::markNeedsLayout() {
  if (!mounted_) return;
  needsLayout_ = true;
  // Stops at the first ancestor already marked, counting on those above it being marked too.
  // Clearing a flag below a marked element is fine; marking one without its ancestors would break
  // this.
  for (Element* e = parent_; e && !e->needsLayout_; e = e->parent_) e->needsLayout_ = true;
  stage_->requestFrame();
}

// By default the first child gets the same constraints and sits at the origin; without a child the
// smallest size allowed is taken.
Size Element::performLayout(const Constraints& c) {
  Element* child = firstChild();
  if (!child) return c.smallest();
  const Size s = child->layout(c);
  child->setOffset({});
  return s;
}

// This and the three measures below pass the question to the first child and answer 0 without one.
double Element::minIntrinsicWidth(double h) {
  Element* c = firstChild();
  return c ? c->minIntrinsicWidth(h) : 0;
}
double Element::maxIntrinsicWidth(double h) {
  Element* c = firstChild();
  return c ? c->maxIntrinsicWidth(h) : 0;
}
double Element::minIntrinsicHeight(double w) {
  Element* c = firstChild();
  return c ? c->minIntrinsicHeight(w) : 0;
}
double Element::maxIntrinsicHeight(double w) {
  Element* c = firstChild();
  return c ? c->maxIntrinsicHeight(w) : 0;
}

std::optional<double> Element::baseline() {
  Element* c = firstChild();
  if (!c) return std::nullopt;
  auto b = c->baseline();
  // Moves the child's baseline into this element's coordinates: 12 in a child at y = 4 becomes 16.
  if (b) *b += c->offset().y;
  return b;
}

void Element::paint(Canvas& canvas) {
  forEachChild([&](Element& c) { paintChild(c, canvas); });
}

void Element::paintChild(Element& child, Canvas& canvas) {
  if (!child.hasSize_) return;
  const Matrix t = childTransform(child);
  // The test uses the visual rectangle, not the size, so a child whose own box is out of view
  // still paints what reaches into it.
  if (canvas.rejects(t.apply(child.visual_))) return;
  canvas.save();
  canvas.transform(t);
  child.paint(canvas);
  canvas.restore();
}

void Element::markNeedsPaint() {
  if (!mounted_) return;
  // Done before the size check, so a cached picture is dropped even when there is no area to
  // repaint yet.
  invalidatePaintCache(this);
  if (!hasSize_) return;
  // Only the part that shows: what a scroller or a clip around it cuts away asks for no painting.
  stage_->repaint(shownRect());
}

// Carries the rectangle up to the root's coordinates, cutting it at each clipping holder. One from
// y = 80 to 130 in a clipping holder 100 high comes out as 80 to 100. The walk ends early once
// nothing is left.
Rect Element::shownRect() const {
  Rect shown = visual_;
  for (const Element* e = this; e->parent_ && !shown.empty(); e = e->parent_) {
    const Element& holder = *e->parent_;
    shown = holder.childTransform(*e).apply(shown);
    if (holder.clipsChildren()) shown = shown.intersected(holder.visual_);
  }
  return shown;
}

// Tells only the nearest element that caches, counting `from` itself; a null `from` does nothing.
void Element::invalidatePaintCache(Element* from) {
  for (Element* e = from; e; e = e->parent_) {
    if (e->cachesPaint()) {
      e->paintCacheInvalid();
      return;
    }
  }
}

// Painting, hit testing, damage and visual rectangles all map children through this, so they agree
// on where a child is.
Matrix Element::childTransform(const Element& child) const {
  return Matrix::translation(child.offset_.x, child.offset_.y);
}

Matrix Element::globalTransform() const {
  Matrix m;
  // Each parent's transform goes on the left, so the innermost applies first. The root's own
  // offset is not included.
  for (const Element* e = this; e->parent_; e = e->parent_) m = e->parent_->childTransform(*e) * m;
  return m;
}

bool Element::placed() const {
  const Element* top = this;
  for (; top->parent_; top = top->parent_)
    if (top->withdrawn_) return false;
  // A parked or detached subtree has a top other than the stage's root, and so is not placed.
  return top == stage_->root();
}

bool Element::isOffstage() const {
  for (const Element* e = this; e; e = e->parent_) {
    if (e->offstage_ || e->withdrawn_) return true;
  }
  return false;
}

void Element::withdraw() {
  if (withdrawn_ || !mounted_) return;
  withdrawn_ = true;
  stage_->withdrew(*this);
}

// Tries children from last to first, as later ones are painted on top, and stops at the first hit.
// Elements are added on the way back, innermost first. A point outside the element's own size
// never reaches its children here.
bool Element::hitTest(HitTest& result, Point local) {
  if (withdrawn_ || !Rect::of({}, size_).contains(local)) return false;
  std::vector<Element*> kids;
  forEachChild([&](Element& c) { kids.push_back(&c); });
  bool hit = false;
  for (auto it = kids.rbegin(); it != kids.rend() && !hit; ++it) {
    Element& c = **it;
    if (!c.hasSize_) continue;
    const Matrix t = childTransform(c);
    // A child scaled to nothing has no inverse to map the point with, so it cannot be hit.
    if (!t.invertible()) continue;
    hit = c.hitTest(result, t.inverted().apply(local));
  }
  if (hit || hitsSelf()) {
    result.add(this, local);
    return true;
  }
  return false;
}

bool Element::handlePointer(const PointerEvent&, Point) { return false; }

// Finds the nearest provider of the type, so an inner one hides an outer one. The search starts
// above this element: a provider does not find itself.
ProviderElement* Element::findProvider(std::type_index type) const {
  for (ProviderElement* p = providers_; p; p = p->next()) {
    if (p->type() == type) return p;
  }
  return nullptr;
}

// Without `changed`, any new value counts, and one such entry per provider is enough. Entries with
// a test are all kept, as each may look at another part of the value.
void Element::dependOn(ProviderElement& provider, std::function<bool()> changed) {
  if (!changed) {
    for (auto& d : dependencies_) {
      if (d.provider == &provider && !d.changed) return;
    }
  }
  provider.addDependent(*this);
  dependencies_.push_back({&provider, std::move(changed)});
}

void Element::providerChanged() {
  markNeedsBuild();
  dependenciesChanged();
}

void Element::dependenciesChanged() {}

// Runs before each build of composed and stateful elements, so that they depend only on what their
// latest build read.
void Element::detachDependencies() {
  for (auto& d : dependencies_) d.provider->removeDependent(*this);
  dependencies_.clear();
}

// ---- SingleChildElement, MultiChildElement ----

void SingleChildElement::forEachChild(const std::function<void(Element&)>& fn) {
  if (child_) fn(*child_);
}

bool SingleChildElement::swapChild(Element& child, std::unique_ptr<Element>& with) {
  if (child_.get() != &child) return false;
  child_.swap(with);
  return true;
}

void SingleChildElement::unmount() {
  if (child_) child_->unmount();
  Element::unmount();
}

void MultiChildElement::forEachChild(const std::function<void(Element&)>& fn) {
  for (auto& c : children_) fn(*c);
}

void MultiChildElement::unmount() {
  for (auto& c : children_) c->unmount();
  Element::unmount();
}

bool MultiChildElement::swapChild(Element& child, std::unique_ptr<Element>& with) {
  const auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
  if (it == children_.end()) return false;
  it->swap(with);
  // An empty replacement is erased, because the loops over children_ dereference every entry.
  if (!*it) children_.erase(it);
  return true;
}

void MultiChildElement::paint(Canvas& canvas) {
  for (auto& c : children_) paintChild(*c, canvas);
}

// ---- ComposedElement ----

namespace {

/// Runs a build; one that throws is logged and shows nothing, so one broken view does not take the window down.
View guarded(const std::function<View()>& build, const std::type_info& type) {
  try {
    return build();
  } catch (const std::exception& e) {
    base::log("a view of type {} failed to build: {}", type.name(), e.what());
  } catch (...) {
    base::log("a view of type {} failed to build", type.name());
  }
  // The empty view makes updateChild discard what the last successful build showed.
  return View();
}

}  // namespace

void ComposedElement::rebuild() {
  detachDependencies();
  View v = guarded([&] { return build_(view().node()->value(), *this); }, view().node()->type());
  updateChild(child_, v);
}

// ---- StateBase, StatefulElement ----

Context& StateBase::context() const {
  if (!element_) throw std::logic_error("the state's view has left the tree");
  return *element_;
}

// The change is applied even after the element has left the tree; only the build is skipped then.
void StateBase::setState(const std::function<void()>& change) {
  if (change) change();
  if (element_) element_->markNeedsBuild();
}

StatefulElement::StatefulElement(std::shared_ptr<StateBase> state) : state_(std::move(state)) {}

// The element and the view are set before init, which may use both.
void StatefulElement::firstBuild() {
  state_->element_ = this;
  state_->view_ = view().node()->value();
  state_->init();
  rebuild();
}

void StatefulElement::didUpdate(const View& previous) {
  state_->view_ = view().node()->value();
  // The previous value is still alive here, because update holds the old view until it returns.
  state_->updatedFrom(previous.node()->value());
}

// Children go first, and the state keeps its context until dispose has returned; after that
// context() throws.
void StatefulElement::unmount() {
  SingleChildElement::unmount();
  state_->dispose();
  state_->element_ = nullptr;
}

void StatefulElement::dependenciesChanged() { state_->dependenciesChanged(); }

void StatefulElement::rebuild() {
  detachDependencies();
  View v = guarded([&] { return state_->build(*this); }, view().node()->type());
  updateChild(child_, v);
}

// ---- ProviderElement ----

ProviderElement::ProviderElement(std::type_index type, std::shared_ptr<const void> value)
    : type_(type), value_(std::move(value)) {}

// A provider's own chain starts at its parent, so this is the next one outward.
ProviderElement* ProviderElement::next() const { return providers_; }

void ProviderElement::addDependent(Element& e) {
  if (std::find(dependents_.begin(), dependents_.end(), &e) == dependents_.end()) dependents_.push_back(&e);
}

// Order does not matter, so the last entry fills the gap. An element with several dependencies
// here is listed once; its later removals find nothing.
void ProviderElement::removeDependent(Element& e) {
  auto it = std::find(dependents_.begin(), dependents_.end(), &e);
  if (it != dependents_.end()) {
    *it = dependents_.back();
    dependents_.pop_back();
  }
}

// The value is stored first, so that the dependents' tests and builds read the new one.
void ProviderElement::replaceValue(std::shared_ptr<const void> value, bool same) {
  value_ = std::move(value);
  if (!same) notifyDependents();
}

// Walks a copy, since dependents react during the loop and may change the list. One dependency
// without a test, or one whose test says yes, is enough to rebuild an element.
void ProviderElement::notifyDependents() {
  auto copy = dependents_;
  for (Element* e : copy) {
    bool rebuild = false;
    for (auto& d : e->dependencies_) {
      if (d.provider != this) continue;
      if (!d.changed || d.changed()) {
        rebuild = true;
        break;
      }
    }
    if (rebuild) e->providerChanged();
  }
}

// Dependents drop their entries for this provider first; otherwise their own unmount would call
// back into it.
void ProviderElement::unmount() {
  for (Element* e : dependents_) {
    auto& deps = e->dependencies_;
    deps.erase(std::remove_if(deps.begin(), deps.end(), [this](auto& d) { return d.provider == this; }), deps.end());
  }
  dependents_.clear();
  SingleChildElement::unmount();
}

void ProviderElement::rebuild() {}

}  // namespace view
