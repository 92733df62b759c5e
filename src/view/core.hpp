// The heart of the view layer: immutable view descriptions (View), the retained elements built from them, the
// context a build sees, and the state objects that survive rebuilds.
//
// A description is a plain aggregate. It becomes a View by itself when it has one of:
//   View build(Context&) const                      a composed view without state;
//   std::shared_ptr<S> createState() const          a view with state S (derived from State<ItsType>);
//   std::unique_ptr<Element> createElement() const  a primitive of the layer (layout, paint, input).
// Everything here runs on the UI thread.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "base/object.hpp"
#include "view/events.hpp"
#include "view/geometry.hpp"
#include "view/key.hpp"

namespace view {

class Canvas;
class Context;
class Element;
class FocusNode;
class ProviderElement;
class Stage;
class StateBase;
struct Semantics;
class View;

using Action = std::function<void()>;

/// What an element paints of itself within a rectangle (see `Element::ownPaintWithin`).
enum class OwnPaint {
  /// Nothing: only its children show there, as they are.
  nothing,
  /// One colour over the whole rectangle.
  flat,
  /// Anything else: shapes, text, pictures, an edge or corner, or its children blended as a group.
  varied,
};

namespace detail {

/// Shared by a Handle and the element it is attached to.
struct HandleSlot {
  Element* element = nullptr;
};

/// The type-erased, immutable body of a View.
struct Node {
  virtual ~Node() = default;
  virtual const std::type_info& type() const = 0;
  virtual std::unique_ptr<Element> create() const = 0;
  /// True when `other` (of the same type) describes exactly the same view, so its element need not update.
  virtual bool equals(const Node& other) const = 0;
  virtual const void* value() const = 0;
  Key key;
  std::shared_ptr<HandleSlot> handle;
};

}  // namespace detail

template <class T>
concept Primitive = requires(const T& t) {
  { t.createElement() } -> std::same_as<std::unique_ptr<Element>>;
};
template <class T>
concept Stateful = requires(const T& t) {
  { t.createState() };
};
template <class T>
concept Composed = requires(const T& t, Context& c) {
  { t.build(c) } -> std::same_as<View>;
};
template <class T>
concept Describable = Primitive<T> || Stateful<T> || Composed<T>;

/// A value that can be held as a typed pointer to what a handle's element shows.
template <class S>
class Handle;

/// An immutable description of a piece of the screen. Cheap to copy (shared); empty means "nothing".
class View {
 public:
  View() = default;
  template <class T>
    requires(!std::same_as<std::decay_t<T>, View> && Describable<std::decay_t<T>>)
  View(T&& value);  // NOLINT: every description converts to View by itself

  explicit operator bool() const { return node_ != nullptr; }
  /// The same view with a key: among siblings, its element (and state) follows the key, not the position.
  View keyed(Key key) const;
  const Key& key() const;
  template <class S>
  View withHandle(const Handle<S>& handle) const;

  /// The description when it is a T, else null.
  template <class T>
  const T* as() const {
    return node_ && node_->type() == typeid(T) ? static_cast<const T*>(node_->value()) : nullptr;
  }
  const detail::Node* node() const { return node_.get(); }

 private:
  /// The same description under another key and handle.
  View rewrapped(Key key, std::shared_ptr<detail::HandleSlot> handle) const;
  std::shared_ptr<const detail::Node> node_;
};

/// What a build sees of its place in the tree: inherited values and services, notifications, frames.
class Context {
 public:
  /// The nearest inherited T; this element rebuilds when it changes. Throws std::logic_error when none.
  template <class T>
  const T& watch();
  /// The nearest inherited T (listening), or null when there is none.
  template <class T>
  const T* maybeWatch();
  /// The nearest inherited T without listening, or null.
  template <class T>
  const T* read() const;
  /// One value derived from the nearest inherited T; this element rebuilds only when that value changes.
  template <class T, class F>
  auto select(F derive) -> std::decay_t<std::invoke_result_t<F&, const T&>>;

  /// The nearest service of type T, without listening (services are provided with ProvideService).
  template <class T>
  std::shared_ptr<T> service() const;
  /// The nearest service of type T; this element rebuilds whenever the service notifies its listeners.
  template <class T>
  std::shared_ptr<T> watchService();
  /// One value derived from the nearest service T; rebuilds only when that value changes.
  template <class T, class F>
  auto selectService(F derive) -> std::decay_t<std::invoke_result_t<F&, T&>>;

  /// Sends a notification up the tree to the nearest OnNotification<N> views; returns true when one handled it.
  template <class N>
  bool dispatch(const N& notification);

  /// Runs `fn` once, after the current (or next) frame has been laid out and painted.
  void afterFrame(std::function<void()> fn);
  /// The element's rectangle in window coordinates after the last layout (empty before the first).
  Rect globalRect() const;
  Size size() const;
  bool hasSize() const;
  /// The nearest ancestor state of type S, or null.
  template <class S>
  S* ancestorState() const;
  Stage& stage() const;

 protected:
  Context() = default;
  ~Context() = default;

 private:
  Element& self();
  const Element& self() const;
};

/// A retained element: the live counterpart of a View, which also lays itself out and paints.
class Element : public Context {
 public:
  Element();
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const View& view() const { return view_; }
  template <class T>
  const T& description() const {
    return *static_cast<const T*>(view_.node()->value());
  }
  Element* parent() const { return parent_; }
  int depth() const { return depth_; }
  bool isMounted() const { return mounted_; }

  // Life of the element (called by the layer).
  void mount(Element* parent, Stage& stage);
  void update(const View& next);
  virtual void unmount();
  void markNeedsBuild();
  void rebuildIfDirty();
  virtual void forEachChild(const std::function<void(Element&)>& fn);
  /// Takes this element and its subtree out of the window's input at once, for an owner that has removed it and
  /// whose next build drops it (an overlay's entry): what built its description may be gone before then. From now
  /// on it is off stage and not placed, hit tests pass it by, and the stage lets go of the hover, presses, focus and
  /// key handlers it held there.
  void withdraw();

  // Layout: constraints go down, sizes come up. `layout` caches by constraints until marked.
  Size layout(const Constraints& constraints);
  void markNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  const Constraints& constraints() const { return constraints_; }
  Point offset() const { return offset_; }
  void setOffset(Point offset);
  Size size() const { return size_; }
  bool hasSize() const { return hasSize_; }
  virtual double minIntrinsicWidth(double height);
  virtual double maxIntrinsicWidth(double height);
  virtual double minIntrinsicHeight(double width);
  virtual double maxIntrinsicHeight(double width);
  /// Distance from the top to the first line's alphabetic baseline, when there is text inside.
  virtual std::optional<double> baseline();

  // Painting.
  virtual void paint(Canvas& canvas);
  void paintChild(Element& child, Canvas& canvas);
  /// The children in the order they are painted, the last on top.
  virtual void forEachChildPainted(const std::function<void(Element&)>& fn) { forEachChild(fn); }
  /// What this element paints of itself (not of its children) within `local`, a rectangle in its own coordinates.
  /// A viewport that scrolls under or beside it moves the pixels the window already shows only where what does not
  /// scroll looks the same everywhere.
  virtual OwnPaint ownPaintWithin(const Rect& local) const { return OwnPaint::nothing; }
  /// Where within `local` this element paints over its children or cuts them off (a foreground, a border, a
  /// rounded corner), in its own coordinates: what stays put there while a viewport inside it scrolls.
  virtual std::vector<Rect> ownPaintOver(const Rect& local) const { return {}; }
  void markNeedsPaint();
  /// How a child's coordinates map into this element's (a translation by its offset unless transformed).
  virtual Matrix childTransform(const Element& child) const;
  /// This element's coordinates in window coordinates.
  Matrix globalTransform() const;
  /// The area this element and its children paint, in its own coordinates.
  Rect visualRect() const { return visual_; }
  /// What shows of the visual rectangle in window coordinates: cut to what the clipping elements around it let
  /// through (a row built ahead of a list's view shows nothing).
  Rect shownRect() const;
  bool isOffstage() const;
  /// True when the element is in the window's tree, neither kept apart from it for its handle nor withdrawn. While
  /// it is apart, the view that built its description may already be gone: an element calls none of its
  /// description's callbacks then, and tells what it held back once a new description has placed it again.
  bool placed() const;

  // Pointer.
  virtual bool hitTest(HitTest& result, Point local);
  /// Receives a pointer event (the point in this element's coordinates); returns true when it consumed it,
  /// which matters for scrolling (the innermost scroller that moves takes the wheel).
  virtual bool handlePointer(const PointerEvent& event, Point local);
  /// True when this element should receive pointer events (it listens or recognises gestures).
  virtual bool listensToPointer() const { return false; }
  /// True when this element wants to know when the mouse enters and leaves it.
  virtual bool wantsHover() const { return false; }
  virtual void hoverChanged(bool inside) {}
  /// The cursor this element asks for while the mouse is over it.
  virtual std::optional<Cursor> cursor() const { return std::nullopt; }
  /// Handles a key while focus is here or below (bubbling), or as an early or global handler.
  virtual bool handleKey(const KeyEvent& event) { return false; }
  /// Handles a key as a handler registered with the stage for the early or global phase.
  virtual bool handleRegisteredKey(const KeyEvent& event) { return false; }
  /// Takes input-method text while focus is here or below.
  virtual bool handleTextInput(const TextInputEvent& event) { return false; }
  /// Takes what was dropped from outside the window at a point in this element's coordinates.
  virtual bool handleDrop(const DropEvent& event, Point local) { return false; }
  /// What assistive technology learns of this element, when it says something itself (a Semantics view, a text
  /// field); null for the rest.
  virtual const Semantics* semantics() const { return nullptr; }
  /// The focus node of a focusable element.
  virtual FocusNode* focusNode() { return nullptr; }
  /// True for the root of a focus scope: while it is open, Tab stays within it.
  virtual bool isFocusScope() const { return false; }

  // Inherited values (used by Context's templates).
  ProviderElement* findProvider(std::type_index type) const;
  void dependOn(ProviderElement& provider, std::function<bool()> changed);
  void providerChanged();
  virtual void dependenciesChanged();

 protected:
  /// Replaces `slot` so that it shows `next`: updates it in place when the type and key match.
  void updateChild(std::unique_ptr<Element>& slot, const View& next);
  /// Reconciles a list of children with new views by key, else by position among unkeyed children of a type.
  void updateChildren(std::vector<std::unique_ptr<Element>>& slots, const std::vector<View>& next);
  std::unique_ptr<Element> inflate(const View& v);
  void discard(std::unique_ptr<Element> child);
  /// Moves this (parked) element under a new parent.
  void reattach(Element* parent);
  /// Exchanges the place of `child` with `with`: `with` then holds the child, and the place holds what `with` held
  /// (a null one removes the place). False when `child` is not held here.
  virtual bool swapChild(Element& child, std::unique_ptr<Element>& with) { return false; }
  /// Builds the children from the current description.
  virtual void rebuild() {}
  virtual void firstBuild();
  /// Called when a new description replaced `previous`, before the rebuild.
  virtual void didUpdate(const View& previous);
  /// False for elements that only compose others or place them: their update alone repaints nothing. What their
  /// children paint and where is damaged by the children (their own updates, moves, arrivals and departures).
  virtual bool paintsItself() const { return true; }
  /// False for elements whose description holds nothing that decides sizes or places (a fade, a transform, a
  /// composed view): their update alone lays nothing out. By default an element that paints itself lays out too.
  virtual bool laysOut() const { return paintsItself(); }
  virtual Size performLayout(const Constraints& constraints);
  /// The area this element paints itself, before its children (its box unless it casts a shadow).
  virtual Rect ownVisualRect() const { return Rect::of({}, size_); }
  /// `ownPaintWithin` of an element that paints shapes, text or pictures over all of its own visual rectangle.
  OwnPaint paintedOver(const Rect& local) const {
    // A pixel to spare for the smoothed edges of glyphs and shapes.
    return ownVisualRect().inflated(1).intersects(local) ? OwnPaint::varied : OwnPaint::nothing;
  }
  /// True when children are clipped to this element's box, so that they never paint beyond it.
  virtual bool clipsChildren() const { return false; }
  /// True when the element counts as hit inside its box even where no child is.
  virtual bool hitsSelf() const { return false; }
  /// True for elements that keep a picture of their subtree (repaint boundaries).
  virtual bool cachesPaint() const { return false; }
  /// Told that what the subtree paints changed: a kept picture must be made again.
  virtual void paintCacheInvalid() {}
  /// Tells the nearest repaint boundary at or above `from` that its picture is stale.
  static void invalidatePaintCache(Element* from);
  Element* firstChild();
  Stage& ownStage() const { return *stage_; }
  /// Forgets the inherited values this element read; its next build reads them anew.
  void detachDependencies();

 private:
  friend class Context;
  friend class Stage;
  friend class ProviderElement;
  void updateVisual();

  struct Dependency {
    ProviderElement* provider;
    std::function<bool()> changed;
  };

  View view_;
  Element* parent_ = nullptr;
  Stage* stage_ = nullptr;
  ProviderElement* providers_ = nullptr;
  std::vector<Dependency> dependencies_;
  int depth_ = 0;
  bool mounted_ = false;
  bool dirty_ = false;
  bool needsLayout_ = true;
  bool hasSize_ = false;
  bool moved_ = false;
  bool withdrawn_ = false;

 protected:
  /// Set by elements that keep their subtree alive but hide it (tickers below rest).
  bool offstage_ = false;

 private:
  Constraints constraints_;
  Size size_;
  Point offset_;
  Rect visual_;
};

/// An element with at most one child, laid out and painted as the child is unless a subclass says otherwise.
class SingleChildElement : public Element {
 public:
  void forEachChild(const std::function<void(Element&)>& fn) override;
  void unmount() override;

 protected:
  bool swapChild(Element& child, std::unique_ptr<Element>& with) override;
  std::unique_ptr<Element> child_;
};

/// An element with a list of children.
class MultiChildElement : public Element {
 public:
  void forEachChild(const std::function<void(Element&)>& fn) override;
  void unmount() override;
  const std::vector<std::unique_ptr<Element>>& children() const { return children_; }

 protected:
  void paint(Canvas& canvas) override;
  bool swapChild(Element& child, std::unique_ptr<Element>& with) override;
  std::vector<std::unique_ptr<Element>> children_;
};

/// The element of a composed description (one with `build`).
class ComposedElement : public SingleChildElement {
 public:
  explicit ComposedElement(std::function<View(const void*, Context&)> build) : build_(std::move(build)) {}

 protected:
  void rebuild() override;
  bool paintsItself() const override { return false; }

 private:
  std::function<View(const void*, Context&)> build_;
};

/// The part of a view's state that does not depend on the view's type. States are owned by shared pointers
/// (base::Object), so a member coroutine keeps its state alive after the view has gone; check `mounted()`.
class StateBase : public base::Object {
 public:
  /// True while the state's view is in the tree.
  bool mounted() const { return element_ != nullptr; }
  /// The state's own context; only valid while mounted.
  Context& context() const;

 protected:
  /// Runs `change` and rebuilds the view at the next frame. Does nothing once the view has gone.
  void setState(const std::function<void()>& change = {});
  /// Called once when the view enters the tree, before the first build.
  virtual void init() {}
  /// Called when an inherited value this state's build read has changed.
  virtual void dependenciesChanged() {}
  /// Called once when the view leaves the tree.
  virtual void dispose() {}
  virtual View build(Context& context) = 0;

 private:
  friend class StatefulElement;
  virtual void updatedFrom(const void* previous) = 0;
  Element* element_ = nullptr;
  const void* view_ = nullptr;

 protected:
  const void* viewValue() const { return view_; }
};

/// The state of a view V (a description with `createState`). `view()` is the current description.
template <class V>
class State : public StateBase {
 protected:
  const V& view() const { return *static_cast<const V*>(viewValue()); }
  /// Called after the view was replaced by a new description of the same type.
  virtual void updated(const V& previous) {}

 private:
  void updatedFrom(const void* previous) final { updated(*static_cast<const V*>(previous)); }
};

/// The element of a description with state.
class StatefulElement : public SingleChildElement {
 public:
  explicit StatefulElement(std::shared_ptr<StateBase> state);
  void unmount() override;
  void dependenciesChanged() override;
  StateBase& state() const { return *state_; }

 protected:
  void rebuild() override;
  void firstBuild() override;
  void didUpdate(const View& previous) override;
  bool paintsItself() const override { return false; }

 private:
  std::shared_ptr<StateBase> state_;
};

/// Names one element of the tree from outside it: its state, its rectangle, whether it is mounted.
template <class S = StateBase>
class Handle {
 public:
  Handle() : slot_(std::make_shared<detail::HandleSlot>()) {}
  Element* element() const { return slot_->element; }
  bool mounted() const { return slot_->element != nullptr; }
  /// The element's state when it has one of type S.
  S* state() const {
    auto* e = dynamic_cast<StatefulElement*>(slot_->element);
    return e ? dynamic_cast<S*>(&e->state()) : nullptr;
  }
  /// The element's rectangle in window coordinates (empty when unmounted or not yet laid out).
  Rect globalRect() const { return slot_->element ? slot_->element->globalRect() : Rect{}; }
  friend bool operator==(const Handle& a, const Handle& b) { return a.slot_ == b.slot_; }

 private:
  friend class View;
  std::shared_ptr<detail::HandleSlot> slot_;
};

// ---- implementation of the templates ----

namespace detail {

template <class T>
struct NodeOf final : Node {
  explicit NodeOf(T v) : held(std::move(v)) {}
  const std::type_info& type() const override { return typeid(T); }
  const void* value() const override { return &held; }
  bool equals(const Node& other) const override {
    if constexpr (std::equality_comparable<T>) {
      return key == other.key && handle == other.handle && held == static_cast<const NodeOf&>(other).held;
    } else {
      return false;
    }
  }
  std::unique_ptr<Element> create() const override {
    if constexpr (Primitive<T>) {
      return held.createElement();
    } else if constexpr (Stateful<T>) {
      return std::make_unique<StatefulElement>(held.createState());
    } else {
      return std::make_unique<ComposedElement>(
          [](const void* v, Context& c) -> View { return static_cast<const T*>(v)->build(c); });
    }
  }
  T held;
};

}  // namespace detail

template <class T>
  requires(!std::same_as<std::decay_t<T>, View> && Describable<std::decay_t<T>>)
View::View(T&& value) : node_(std::make_shared<detail::NodeOf<std::decay_t<T>>>(std::forward<T>(value))) {}

template <class S>
View View::withHandle(const Handle<S>& handle) const {
  return rewrapped(node_ ? node_->key : Key(), handle.slot_);
}

/// The element that carries inherited values: Provide<T> and ProvideService<T> build one.
class ProviderElement : public SingleChildElement {
 public:
  ProviderElement(std::type_index type, std::shared_ptr<const void> value);
  std::type_index type() const { return type_; }
  const void* value() const { return value_.get(); }
  ProviderElement* next() const;
  void addDependent(Element& e);
  void removeDependent(Element& e);
  /// Replaces the value; dependents are told when `same` is false.
  void replaceValue(std::shared_ptr<const void> value, bool same);
  void notifyDependents();
  void unmount() override;

 protected:
  void rebuild() override;
  bool paintsItself() const override { return false; }

 private:
  std::type_index type_;
  std::shared_ptr<const void> value_;
  std::vector<Element*> dependents_;
};

/// The holder of a service: the provided object itself (services are shared, not copied).
template <class T>
struct ServiceBox {
  std::shared_ptr<T> service;
};

template <class T>
const T* Context::read() const {
  auto* p = self().findProvider(typeid(T));
  return p ? static_cast<const T*>(p->value()) : nullptr;
}

template <class T>
const T* Context::maybeWatch() {
  auto* p = self().findProvider(typeid(T));
  if (!p) return nullptr;
  self().dependOn(*p, nullptr);
  return static_cast<const T*>(p->value());
}

template <class T>
const T& Context::watch() {
  if (const T* v = maybeWatch<T>()) return *v;
  throw std::logic_error(std::string("no inherited value of type ") + typeid(T).name());
}

template <class T, class F>
auto Context::select(F derive) -> std::decay_t<std::invoke_result_t<F&, const T&>> {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  auto* p = self().findProvider(typeid(T));
  if (!p) throw std::logic_error(std::string("no inherited value of type ") + typeid(T).name());
  R current = derive(*static_cast<const T*>(p->value()));
  self().dependOn(*p,
                  [p, derive, current]() mutable { return !(derive(*static_cast<const T*>(p->value())) == current); });
  return current;
}

template <class T>
std::shared_ptr<T> Context::service() const {
  auto* p = self().findProvider(typeid(ServiceBox<T>));
  return p ? static_cast<const ServiceBox<T>*>(p->value())->service : nullptr;
}

template <class T>
std::shared_ptr<T> Context::watchService() {
  auto* p = self().findProvider(typeid(ServiceBox<T>));
  if (!p) return nullptr;
  self().dependOn(*p, nullptr);
  return static_cast<const ServiceBox<T>*>(p->value())->service;
}

template <class T, class F>
auto Context::selectService(F derive) -> std::decay_t<std::invoke_result_t<F&, T&>> {
  using R = std::decay_t<std::invoke_result_t<F&, T&>>;
  auto* p = self().findProvider(typeid(ServiceBox<T>));
  if (!p) throw std::logic_error(std::string("no service of type ") + typeid(T).name());
  auto service = static_cast<const ServiceBox<T>*>(p->value())->service;
  R current = derive(*service);
  self().dependOn(*p, [p, derive, current]() mutable {
    auto now = static_cast<const ServiceBox<T>*>(p->value())->service;
    return !now || !(derive(*now) == current);
  });
  return current;
}

/// The element that receives notifications of one type (see OnNotification).
class NotificationElement : public SingleChildElement {
 public:
  virtual std::type_index notificationType() const = 0;
  virtual bool receive(const void* notification) = 0;
};

template <class N>
bool Context::dispatch(const N& notification) {
  for (Element* e = self().parent(); e; e = e->parent()) {
    if (auto* n = dynamic_cast<NotificationElement*>(e); n && n->notificationType() == typeid(N)) {
      if (n->receive(&notification)) return true;
    }
  }
  return false;
}

template <class S>
S* Context::ancestorState() const {
  for (Element* e = self().parent(); e; e = e->parent()) {
    if (auto* s = dynamic_cast<StatefulElement*>(e)) {
      if (auto* st = dynamic_cast<S*>(&s->state())) return st;
    }
  }
  return nullptr;
}

}  // namespace view
