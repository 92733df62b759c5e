/*
 * Runs two dialogs: one that edits an access along with the server's templates, and a small one
 * that asks for a template's name. The access under edit lives in the dialog's state; the editor
 * reports whole new values into it, and picking a template replaces it. Server calls started from
 * a button or the menu pass through one runner, which holds the busy flag that locks the controls
 * and catches the failure for the error line. The template list read at opening goes round that
 * runner, so the dialog can be used while it loads. An answer leaves through a single closing
 * method that pops the dialog at most once.
 */
#include "ui/kzserver/access_dialog.hpp"

#include <algorithm>

#include "backends/kzserver/kz_server_backend.hpp"
#include "base/text.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "ui/kzserver/access_editor.hpp"
#include "ui/kzserver/failure_text.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/dialog.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"

namespace ui::kzserver {

using backends::kzserver::KzAccess;
using backends::kzserver::KzAccessTemplate;
using backends::kzserver::KzServerBackend;
using view::Box;
using view::View;

namespace {

constexpr double kDialogWidth = 520;
constexpr double kNameDialogWidth = 440;
constexpr double kMenuWidth = 260;

/// The label that opens the templates menu under itself.
struct TemplatesControl {
  std::string label;
  /// None while the dialog is busy.
  std::function<void(view::Context&)> onOpen;

  // The reference is taken from this control's own context, not the dialog's, because the menu is
  // placed under whatever context it is given. Without onOpen the tap stays empty and the label is
  // drawn dimmed.
  View build(view::Context& context) const {
    view::Action tap;
    if (onOpen)
      tap = [ref = view::ContextRef(context), open = onOpen] {
        if (auto* here = ref.get()) open(*here);
      };
    const auto text = label;
    const bool enabled = static_cast<bool>(onOpen);
    return kit::KitPressable{
        .onTap = tap,
        .builder = [text, enabled](view::Context&, bool hovered) -> View {
          const auto ink = hovered ? kit::kInk : kit::kDescInk;
          return view::Opacity{
              .opacity = enabled ? 1 : kit::kDimmed,
              .child = Box{
                  .height = 32,
                  .padding = view::Insets::horizontal(6),
                  .child = view::Row{
                      .children = {view::Flexible{.child = view::Text{text,
                                                                      kit::kitStyle(13, {.color = ink, .weight = 500}),
                                                                      {.ellipsis = true, .wrap = false}}},
                                   view::Gap{4},
                                   fx::FxIcon{.icon = fx::namedIcon("chevron-down"), .size = 16, .color = ink}},
                      .cross = view::CrossAxis::center,
                      .shrink = true}}};
        },
        .ringRadius = 8,
        .label = label};
  }
};

// Works on its own copy of the access and hands it out at the end. Menu actions and the editor's
// callback hold a weak reference, since they may fire after the dialog is gone; the coroutines
// test mounted() after waiting and before they call setState. Keep both habits in new code here.
class KzAccessDialogState : public view::State<KzAccessDialog> {
 public:
  void init() override {
    // Copied once. Edits touch this copy alone, so cancelling leaves the caller's value as it was,
    // and a later change to the widget's access is not picked up.
    access_ = view().access;
    if (offersTemplates()) base::spawn(readTemplates());
  }

  View build(view::Context&) override {
    const auto server = view().server;
    std::vector<View> actions;
    // Unlike the other controls, Cancel has no busy test, so the owner can leave while a slow call
    // is still running.
    actions.push_back(kit::KitButton{
        .label = "Cancel", .onPress = [this] { close(std::nullopt); }, .kind = kit::KitButtonKind::quiet});
    view::Action finish;
    // An empty action while busy, so a second press cannot start another save.
    if (!busy_) finish = [this] { done(); };
    actions.push_back(View(kit::KitButton{.label = busy_         ? "Saving\u2026"
                                                   : view().save ? "Save"
                                                                 : "Done",
                                          .onPress = finish,
                                          .kind = kit::KitButtonKind::primary,
                                          .widestLabel = "Saving\u2026"})
                          .keyed("access.finish"));
    View errorLine;
    if (error_) errorLine = view::Text{*error_, kit::kitStyle(13, {.color = kit::kWarnInk, .height = 1.45})};
    View templates;
    if (offersTemplates()) {
      std::function<void(view::Context&)> open;
      if (!busy_)
        open = [self = base::weakFrom(this)](view::Context& here) {
          if (auto held = self.lock()) held->openMenu(here);
        };
      templates = TemplatesControl{.label = templatesLabel(), .onOpen = std::move(open)};
    }
    return kit::KitDialog{.title = view().title,
                          .subtitle = "They can always browse and play anything they can see.",
                          .body = KzAccessEditor{.server = server,
                                                 .access = access_,
                                                 .onChanged =
                                                     [self = base::weakFrom(this)](KzAccess access) {
                                                       // Only the access is replaced; chosen_ stays. That
                                                       // is how the footer can go on naming the template
                                                       // and add ", changed" to it.
                                                       if (auto held = self.lock())
                                                         held->setState([&] { held->access_ = std::move(access); });
                                                     },
                                                 .enabled = !busy_},
                          .actions = std::move(actions),
                          .footerTop = errorLine,
                          .footerStart = templates,
                          .width = kDialogWidth};
  }

 private:
  // Servers without this feature get neither the read at opening nor the templates control in the
  // footer.
  bool offersTemplates() const { return view().server->features().contains("access"); }

  // Looks the chosen template up by id each time, because templates_ is replaced as a whole after
  // a server call and a kept pointer would dangle. Null means that nothing is chosen or that the
  // id is no longer in the list. Use the result before templates_ is assigned again.
  const KzAccessTemplate* current() const {
    if (!chosen_) return nullptr;
    const auto found = std::find_if(templates_.begin(), templates_.end(),
                                    [&](const KzAccessTemplate& kept) { return kept.id == *chosen_; });
    return found == templates_.end() ? nullptr : &*found;
  }

  bool changedFrom(const KzAccessTemplate& kept) const { return !(kept.access == access_); }

  std::string templatesLabel() const {
    const auto* kept = current();
    if (kept == nullptr) return "Templates";
    return "From \u201c" + kept->name + "\u201d" + (changedFrom(*kept) ? ", changed" : "");
  }

  /// The list read when the dialog opens: a failure leaves it empty and says nothing.
  base::Task<> readTemplates() {
    std::vector<KzAccessTemplate> read;
    try {
      read = co_await view().server->accessTemplates();
    } catch (const std::exception&) {
      co_return;
    }
    if (!mounted()) co_return;
    setState([&] {
      templates_ = std::move(read);
      // The owner can act while the list is loading, and a template chosen in that time must not
      // be replaced by a guess. Otherwise the access as it stands now, edits included, is matched
      // against the list.
      if (chosen_) return;
      for (const auto& kept : templates_)
        if (kept.access == access_) {
          chosen_ = kept.id;
          break;
        }
    });
  }

  // Built afresh for each opening, so the marks and the entries fit the state at that moment. The
  // actions run later, when templates_ may have been replaced, so they capture an id or a copy of
  // the template and not a pointer into the list.
  std::vector<fx::FxMenuEntry> menuEntries() {
    const auto self = base::weakFrom(this);
    const auto* kept = current();
    std::vector<fx::FxMenuEntry> entries;
    entries.push_back({.header = true, .label = "Start from"});
    // Needs no chosen template, while the marks on the templates below need one. So a template
    // that happens to equal the listen-only access does not light two radios.
    const bool listenOnly = access_ == KzAccess::listenOnly() && kept == nullptr;
    entries.push_back({.label = "Listen only",
                       .leading = fx::FxMenuRadio{.selected = listenOnly},
                       .onTap =
                           [self] {
                             if (auto held = self.lock())
                               held->setState([&] {
                                 held->access_ = KzAccess::listenOnly();
                                 // Without this the footer would go on naming the old template, as
                                 // changed.
                                 held->chosen_.reset();
                               });
                           },
                       .checked = listenOnly});
    for (const auto& each : templates_) {
      // A template that has been edited loses its mark, so after an edit no radio in the menu is
      // on although the footer still names the template.
      const bool on = kept != nullptr && kept->id == each.id && !changedFrom(*kept);
      entries.push_back({.label = each.name,
                         .leading = fx::FxMenuRadio{.selected = on},
                         .onTap =
                             [self, each] {
                               if (auto held = self.lock())
                                 held->setState([&] {
                                   held->access_ = each.access;
                                   held->chosen_ = each.id;
                                 });
                             },
                         .checked = on});
    }
    entries.push_back(fx::kMenuDivider);
    entries.push_back({.label = "Save as a template\u2026", .icon = fx::namedIcon("plus"), .onTap = [self] {
                         if (auto held = self.lock()) held->saveAsTemplate();
                       }});
    // Offered only when there is something to write: with the access equal to the template's,
    // saving would change nothing.
    if (kept != nullptr && changedFrom(*kept))
      entries.push_back({.label = "Save these to \u201c" + kept->name + "\u201d",
                         .icon = fx::namedIcon("check"),
                         .onTap = [self, id = kept->id] {
                           if (auto held = self.lock())
                             base::spawn(held->run([held, id] { return held->overwrite(id); }));
                         }});
    if (kept != nullptr)
      entries.push_back({.label = "Delete \u201c" + kept->name + "\u201d",
                         .icon = fx::namedIcon("trash"),
                         .onTap =
                             [self, id = kept->id] {
                               if (auto held = self.lock())
                                 base::spawn(held->run([held, id] { return held->remove(id); }));
                             },
                         .danger = true});
    return entries;
  }

  void openMenu(view::Context& here) {
    // Tested again because the closure behind the label was made at the last build, and a call may
    // have begun since.
    if (busy_) return;
    base::spawn(fx::showFxMenuBelow(here, menuEntries(), fx::MenuAlign::bottomLeft,
                                    {.minWidth = kMenuWidth, .label = "Templates"}));
  }

  void saveAsTemplate() {
    // Reached from a menu entry, which can be pressed after the dialog has closed or while another
    // call is running.
    if (!mounted() || busy_) return;
    base::spawn(nameThenMake(askKzTemplateName(context())));
  }

  // The name dialog is awaited outside run, so nothing is marked busy while the owner types.
  // Cancelling, a blank name or a dialog that has closed in the meantime ends it without a server
  // call.
  base::Task<> nameThenMake(base::Task<std::optional<std::string>> asked) {
    const auto name = co_await std::move(asked);
    if (!name || base::text::isBlank(*name) || !mounted()) co_return;
    co_await run([self = base::sharedFrom(this), name = *name] { return self->make(name); });
  }

  // Runs inside run, which has disabled the editor, so access_ still equals what was sent when the
  // new id becomes the chosen one. The list is read again instead of appended to, which keeps the
  // server's order and contents. If that second call fails, the template exists on the server but
  // templates_ and chosen_ stay as they were.
  base::Task<> make(std::string name) {
    const auto server = view().server;
    const auto made = co_await server->makeAccessTemplate(name, access_);
    auto list = co_await server->accessTemplates();
    if (!mounted()) co_return;
    setState([&] {
      templates_ = std::move(list);
      chosen_ = made.id;
    });
  }

  // chosen_ is left alone. Once the fresh list carries the new access, the comparison in the label
  // comes out equal and ", changed" disappears by itself.
  base::Task<> overwrite(std::string id) {
    const auto server = view().server;
    co_await server->updateAccessTemplate(id, access_);
    auto list = co_await server->accessTemplates();
    if (!mounted()) co_return;
    setState([&] { templates_ = std::move(list); });
  }

  base::Task<> remove(std::string id) {
    const auto server = view().server;
    co_await server->deleteAccessTemplate(id);
    auto list = co_await server->accessTemplates();
    if (!mounted()) co_return;
    setState([&] {
      templates_ = std::move(list);
      // The access under edit stays as it is; just the link to the deleted template goes, and the
      // label falls back to "Templates". The test keeps a different choice untouched.
      if (chosen_ == id) chosen_.reset();
    });
  }

  /// Every call of the dialog: busy while it runs, its failure shown above the buttons; whether it succeeded.
  base::Task<bool> run(std::function<base::Task<>()> action) {
    // The error of an earlier call is cleared as the next one starts, so an old message does not
    // stand beside new work.
    setState([&] {
      busy_ = true;
      error_.reset();
    });
    // The exception is kept and dealt with after the try block, so success and failure share the
    // one place that ends the busy state.
    std::exception_ptr failure;
    try {
      co_await action();
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    // The dialog may have closed during the call. The result is still returned, because
    // saveThenClose waits for it; the template calls are spawned and drop it.
    if (mounted())
      setState([&] {
        busy_ = false;
        if (failure) error_ = kzFailureText(*view().server, failure);
      });
    co_return !failure;
  }

  // Without a save function there is nothing to wait for, and the dialog closes at once with the
  // access as edited.
  void done() {
    if (busy_) return;
    if (!view().save) {
      close(access_);
      return;
    }
    base::spawn(saveThenClose());
  }

  base::Task<> saveThenClose() {
    // One copy is both saved and answered, so the caller receives exactly what the server took. If
    // the save fails the dialog stays open with the error line, and the owner can try again.
    const auto access = access_;
    const auto save = view().save;
    const bool saved = co_await run([save, access] { return save(access); });
    if (saved && mounted()) close(access);
  }

  // The flag is set before the pop. A second call, say from a quick double press, would otherwise
  // pop whatever lies under this dialog. Popping without a value is what the caller sees as no
  // answer.
  void close(std::optional<KzAccess> answer) {
    if (!mounted() || closed_) return;
    closed_ = true;
    if (answer)
      view::navigatorOf(context()).pop(*answer);
    else
      view::navigatorOf(context()).pop();
  }

  KzAccess access_;
  bool busy_ = false;
  std::optional<std::string> error_;
  std::vector<KzAccessTemplate> templates_;
  // The id of the template the access was started from. It outlives edits and is cleared by
  // choosing "Listen only" or deleting that template.
  std::optional<std::string> chosen_;
  bool closed_ = false;
};

/// The name a template is saved under.
struct TemplateName {
  std::shared_ptr<view::StateBase> createState() const;
};

class TemplateNameState : public view::State<TemplateName> {
 public:
  View build(view::Context&) override {
    // A name of blanks trims to nothing and leaves Save without an action. The field's onChange
    // calls setState so that this test runs again after each edit.
    const auto name = base::text::trimmed(field_->text());
    view::Action save;
    if (!name.empty()) save = [this] { submit(); };
    return kit::KitDialog{
        .title = "Save as a template",
        .subtitle = "Start the next code or person from it. Each gets a copy.",
        .body = view::Column{.children = {kit::KitFieldLabel{.label = "Name"}, view::Gap{8},
                                          kit::KitInput{.controller = field_,
                                                        .hint = "Friends, Kids\u2026",
                                                        .autofocus = true,
                                                        .onSubmit = [this](const std::string&) { submit(); },
                                                        .onChange = [this](const std::string&) { setState(); },
                                                        .label = "Name"}},
                             .cross = view::CrossAxis::stretch,
                             .shrink = true},
        .actions = {kit::KitButton{.label = "Cancel",
                                   .onPress = [this] { view::navigatorOf(context()).pop(); },
                                   .kind = kit::KitButtonKind::quiet},
                    kit::KitButton{.label = "Save", .onPress = save, .kind = kit::KitButtonKind::primary}},
        .width = kNameDialogWidth};
  }

 private:
  void submit() {
    auto name = base::text::trimmed(field_->text());
    // Submitting from the keyboard does not pass through the Save button, so the empty test is
    // needed here too. It is what keeps a blank name from being answered.
    if (name.empty() || !mounted()) return;
    view::navigatorOf(context()).pop(std::move(name));
  }

  // Made together with the state, so the typed text survives the rebuild that follows each change.
  std::shared_ptr<view::TextController> field_ = std::make_shared<view::TextController>();
};

std::shared_ptr<view::StateBase> TemplateName::createState() const { return std::make_shared<TemplateNameState>(); }

}  // namespace

std::shared_ptr<view::StateBase> KzAccessDialog::createState() const { return std::make_shared<KzAccessDialogState>(); }

// The builder copies the captured values rather than moving them, so it can run more than once.
// The type given to showFxDialog has to be the one close() pops, here KzAccess.
base::Task<std::optional<KzAccess>> showKzAccessDialog(view::Context& context, KzAccess access,
                                                       std::shared_ptr<KzServerBackend> backend, std::string title,
                                                       KzSaveAccess save) {
  return fx::showFxDialog<KzAccess>(context,
                                    [access = std::move(access), backend = std::move(backend), title = std::move(title),
                                     save = std::move(save)](view::Context&) -> View {
                                      return KzAccessDialog{
                                          .server = backend, .title = title, .access = access, .save = save};
                                    });
}

// Submitting pops a std::string, matching the type asked for here; Cancel pops without a value,
// which arrives as no name.
base::Task<std::optional<std::string>> askKzTemplateName(view::Context& context) {
  return fx::showFxDialog<std::string>(context, [](view::Context&) -> View { return TemplateName{}; });
}

}  // namespace ui::kzserver
