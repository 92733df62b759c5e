#include "view/navigator.hpp"

#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

/// The page of a route: built with its own context, inside the route.
struct RouteBody {
  std::function<View(Context&)> builder;
  View build(Context& c) const { return builder ? builder(c) : View(); }
};

View fadeIn(Context&, const RouteInfo& info, View page) {
  return Opacity{.opacity = curves::easeOut(info.primary ? info.primary->value() : 1), .child = std::move(page)};
}

}  // namespace

Route dialogRoute(std::function<View(Context&)> builder, bool dismissible, Color barrier) {
  return Route{.builder = std::move(builder),
               .duration = kDialogTransition,
               .transition = fadeIn,
               .opaque = false,
               .barrier = barrier,
               .dismissible = dismissible,
               .name = "dialog"};
}

void NavigatorState::init() { add(view().initial, false, std::nullopt); }

void NavigatorState::dispose() {
  // Pending results end with a cancellation when their completers go.
  entries_.clear();
}

void NavigatorState::add(Route route, bool animate, std::optional<base::Completer<std::any>> done) {
  auto entry = std::make_unique<Entry>();
  entry->id = ++nextId_;
  entry->primary = std::make_shared<Animation>(context(), route.duration, animate ? 0 : 1);
  const std::uint64_t id = entry->id;
  entry->status = entry->primary->onStatus([this, id](Animation::Status s) {
    if (s == Animation::Status::dismissed)
      finished(id);
    else
      setState();
  });
  entry->page = RouteBody{route.builder};
  entry->done = std::move(done);
  entry->route = std::move(route);
  Entry& e = *entry;
  entries_.push_back(std::move(entry));
  setState();
  if (auto& observer = view().observer) observer->didPush({e.id, e.route.name});
  if (animate) e.primary->forward();
  if (e.route.barrier) {
    e.previousFocus = context().stage().focused();
    e.previousByKeyboard = context().stage().keyboardFocus();
    // A dialog takes the focus for its first control once it is built.
    Handle<> scope = e.scope;
    context().afterFrame([scope] {
      Element* s = scope.element();
      if (!s || !s->isMounted()) return;
      if (auto* f = s->stage().focused()) {
        for (Element* a = f->element(); a; a = a->parent())
          if (a == s) return;
      }
      focusFirstIn(*s);
    });
  }
}

base::Task<std::any> NavigatorState::push(Route route) {
  base::Completer<std::any> done;
  auto task = done.task();
  if (!mounted()) return task;
  add(std::move(route), true, std::move(done));
  return task;
}

bool NavigatorState::canPop() const {
  std::size_t staying = 0;
  for (auto& e : entries_) staying += !e->leaving;
  return staying > 1;
}

bool NavigatorState::pop(std::any result) {
  if (!canPop()) return false;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    Entry& e = **it;
    if (e.leaving) continue;
    e.leaving = true;
    e.result = std::move(result);
    setState();
    if (auto& observer = view().observer) observer->didPop({e.id, e.route.name});
    e.primary->reverse();  // may finish at once (no motion), which removes the entry
    return true;
  }
  return false;
}

std::string NavigatorState::topName() const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!(*it)->leaving) return (*it)->route.name;
  }
  return {};
}

void NavigatorState::finished(std::uint64_t id) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [id](auto& e) { return e->id == id; });
  if (it == entries_.end() || !(*it)->leaving) return;
  std::unique_ptr<Entry> gone = std::move(*it);
  entries_.erase(it);
  // Its views stay until the next build, while what they call into may go as the route's result is handed back.
  if (mounted()) withdrawLayer(context(), Key(static_cast<std::int64_t>(id)));
  setState();
  if (gone->previousFocus) restoreFocus(gone->previousFocus, gone->previousByKeyboard);
  if (gone->done) gone->done->complete(std::move(gone->result));
}

void NavigatorState::restoreFocus(FocusNode* node, bool byKeyboard) {
  // The view that had the focus before the dialog gets it back, when it is still there (the pointer is only
  // compared with the nodes in the tree, never followed before it is found).
  Stage& stage = context().stage();
  if (!stage.root()) return;
  bool found = false;
  std::function<void(Element&)> find = [&](Element& e) {
    if (found) return;
    if (e.focusNode() == node)
      found = true;
    else
      e.forEachChild(find);
  };
  find(*stage.root());
  if (found) node->request(byKeyboard);
}

View NavigatorState::build(Context&) {
  // Routes under an opaque route that has fully come in rest off stage, unless something above them moves.
  std::size_t firstShown = 0;
  for (std::size_t i = entries_.size(); i-- > 0;) {
    const Entry& e = *entries_[i];
    if (e.primary->running() || e.leaving) continue;
    if (e.route.opaque && e.primary->value() >= 1) {
      firstShown = i;
      break;
    }
  }
  std::vector<View> layers;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = *entries_[i];
    RouteInfo info{.primary = e.primary,
                   .secondary = i + 1 < entries_.size() ? entries_[i + 1]->primary : nullptr,
                   .current = i + 1 == entries_.size() && !e.leaving,
                   .id = e.id};
    const TransitionBuilder transition = e.route.transition ? e.route.transition : view().transition;
    const View page = e.page;
    View content =
        Listen{.notifier = info.primary, .builder = [info, transition, page](Context&) {
                 return View(Listen{.notifier = info.secondary, .builder = [info, transition, page](Context& c) {
                                      return transition ? transition(c, info, page) : page;
                                    }});
               }};
    // What opens over the page (a dialog, a popover) holds Tab while it is up; a page is part of the window's ring.
    if (e.route.barrier || !e.route.opaque) content = FocusScope{.child = content};
    content = Provide<RouteInfo>{.value = info, .child = View(content).withHandle(e.scope)};
    if (e.route.barrier) {
      const Color tint = *e.route.barrier;
      const bool dismissible = e.route.dismissible;
      const std::shared_ptr<Animation> primary = e.primary;
      auto close = [this, id = e.id] {
        if (!entries_.empty() && entries_.back()->id == id) pop();
      };
      View barrier = Listen{.notifier = primary, .builder = [tint, primary, dismissible, close](Context&) {
                              return View(Gestures{.onTap = dismissible ? Action(close) : Action(),
                                                   .child = Box{.fill = tint.withOpacity(primary->value())}});
                            }};
      content = Stack{.children = {Positioned::fill(barrier), content}, .fit = StackFit::expand};
      // After the focused view, so that a control inside that takes Escape for itself (a field that cancels its
      // edit, a shortcut being recorded) keeps the dialog open; open menus still see it first. The handler stays
      // while the route is covered or leaving, so that its page keeps its state; it only stops closing.
      const bool closes = info.current && dismissible;
      content = KeyHandler{.onKey =
                               [close, closes](const KeyEvent& k) {
                                 if (!closes || k.key != "Escape") return false;
                                 if (k.action == KeyAction::down) close();
                                 return true;
                               },
                           .phase = KeyPhase::global,
                           .child = content};
    }
    // A dialog above keeps what it covers from assistive technology as well as from the pointer and Tab; the
    // wrapper stays while it is shown, so that the page keeps its state.
    bool covered = false;
    for (std::size_t j = i + 1; j < entries_.size(); ++j)
      covered = covered || (entries_[j]->route.barrier && !entries_[j]->leaving);
    content = ExcludeSemantics{.exclude = covered, .child = content};
    layers.push_back(
        View(Offstage{.offstage = i < firstShown, .child = content}).keyed(static_cast<std::int64_t>(e.id)));
  }
  return Stack{.children = layers, .fit = StackFit::expand};
}

std::shared_ptr<StateBase> Navigator::createState() const { return base::make<NavigatorState>(); }

NavigatorState& navigatorOf(Context& context, bool root) {
  NavigatorState* found = nullptr;
  for (Element* e = &static_cast<Element&>(context); e; e = e->parent()) {
    auto* s = dynamic_cast<StatefulElement*>(e);
    auto* n = s ? dynamic_cast<NavigatorState*>(&s->state()) : nullptr;
    if (!n) continue;
    found = n;
    if (!root) break;
    if (e->description<Navigator>().root) break;
  }
  if (!found) throw std::logic_error("no navigator above this view");
  return *found;
}

const RouteInfo* routeOf(Context& context) { return context.maybeWatch<RouteInfo>(); }

}  // namespace view
