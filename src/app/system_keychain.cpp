#include <memory>

#include <libsecret/secret.h>

#include "app/keychain.hpp"
#include "base/completer.hpp"

namespace app {

namespace {

const SecretSchema* schema() {
  static const SecretSchema value = {
      "audio.tolvaren.kestrune",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

/// Whether the call failed because the session has no secret service to ask: the bus knows no owner of its name
/// and no way to start one, or there is no session bus to reach.
bool noService(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED);
}

std::exception_ptr refusal(GError* error, const char* what) {
  // libsecret keeps one connection to the service for the process, with the service's session; after a failure it
  // is dropped, so that a keyring started or restarted later is reached afresh.
  secret_service_disconnect();
  std::string message = std::string(what) + ": " + (error ? error->message : "no answer");
  const bool missing = error && noService(error);
  if (error) g_error_free(error);
  if (missing) return std::make_exception_ptr(KeychainMissing(message));
  return std::make_exception_ptr(KeychainRefused(message));
}

/// The completer of one call, owned by the call until its callback runs.
template <class T = void>
using Pending = base::Completer<T>;

/// Whether a write to the default collection would make the service ask the user: there is no default
/// keyring yet (it would be made, with a new password) or it is locked. A service that cannot tell is left to
/// answer the write itself.
base::Task<bool> wouldPrompt() {
  auto* pending = new Pending<bool>();
  auto task = pending->task();
  secret_service_get(
      SECRET_SERVICE_NONE, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* done = static_cast<Pending<bool>*>(data);
        SecretService* service = secret_service_get_finish(result, nullptr);
        if (!service) {
          done->complete(false);
          delete done;
          return;
        }
        secret_collection_for_alias(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
            [](GObject*, GAsyncResult* found, gpointer data) {
              std::unique_ptr<Pending<bool>> done(static_cast<Pending<bool>*>(data));
              GError* error = nullptr;
              SecretCollection* collection = secret_collection_for_alias_finish(found, &error);
              if (error) {
                g_error_free(error);
                return done->complete(false);
              }
              const bool prompts = !collection || secret_collection_get_locked(collection);
              if (collection) g_object_unref(collection);
              done->complete(prompts);
            },
            done);
        g_object_unref(service);
      },
      pending);
  co_return co_await task;
}

class SystemKeychain final : public Keychain {
 public:
  base::Task<std::optional<std::string>> read(std::string key) override {
    auto* pending = new Pending<std::optional<std::string>>();
    auto task = pending->task();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(key.c_str()));
    secret_service_search(
        nullptr, schema(), attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending<std::optional<std::string>>> done(
              static_cast<Pending<std::optional<std::string>>*>(data));
          GError* error = nullptr;
          GList* items = secret_service_search_finish(nullptr, result, &error);
          if (error) return done->fail(refusal(error, "the secret service did not search"));
          std::optional<std::string> value;
          bool locked = false;
          for (GList* l = items; l; l = l->next) {
            auto* item = SECRET_ITEM(l->data);
            if (secret_item_get_locked(item)) {
              locked = true;
              continue;
            }
            if (SecretValue* secret = secret_item_get_secret(item)) {
              if (const gchar* text = secret_value_get_text(secret)) value = std::string(text);
              secret_value_unref(secret);
              if (value) break;
            }
          }
          g_list_free_full(items, g_object_unref);
          // A locked keyring hides what it holds: that is no answer, not an absent secret.
          if (!value && locked) return done->fail(refusal(nullptr, "the keyring is locked"));
          done->complete(std::move(value));
        },
        pending);
    // The key's text and the table stay here until the search has answered.
    auto value = co_await task;
    g_hash_table_unref(attributes);
    co_return value;
  }

  base::Task<> write(std::string key, std::string value) override {
    // The service asks for a keyring's password at most once in a run: a prompt the user dismissed (or that
    // stays unanswered) is not put up again by the next secret, nor by asking the service again later.
    if (co_await wouldPrompt()) {
      if (prompted_) throw KeychainRefused("the keyring is locked, and its password was asked for once already");
      prompted_ = true;
    }
    auto* pending = new Pending<>();
    auto task = pending->task();
    const std::string label = "Kestrune: " + key;
    secret_password_store(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending<>> done(static_cast<Pending<>*>(data));
          GError* error = nullptr;
          if (!secret_password_store_finish(result, &error))
            return done->fail(refusal(error, "the secret service did not store the secret"));
          done->complete();
        },
        pending, "key", key.c_str(), nullptr);
    co_await task;
  }

  base::Task<> remove(std::string key) override {
    auto* pending = new Pending<>();
    auto task = pending->task();
    secret_password_clear(
        schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending<>> done(static_cast<Pending<>*>(data));
          GError* error = nullptr;
          secret_password_clear_finish(result, &error);
          if (error) return done->fail(refusal(error, "the secret service did not delete the secret"));
          done->complete();
        },
        pending, "key", key.c_str(), nullptr);
    co_await task;
  }

 private:
  bool prompted_ = false;
};

}  // namespace

std::shared_ptr<Keychain> systemKeychain() { return base::make<SystemKeychain>(); }

}  // namespace app
