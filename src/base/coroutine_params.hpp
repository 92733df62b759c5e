// What a coroutine returning base::Task may take: values only, so that nothing it reads can dangle while it waits.
// The rules are compile-time traits, checked for every coroutine by task.hpp's promise.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <type_traits>

#include "base/object.hpp"

namespace base::detail {

template <class T>
struct IsView : std::false_type {};
template <class Char, class Traits>
struct IsView<std::basic_string_view<Char, Traits>> : std::true_type {};
template <class T, std::size_t N>
struct IsView<std::span<T, N>> : std::true_type {};
template <class T>
struct IsView<std::reference_wrapper<T>> : std::true_type {};

/// A parameter held by value that refers to nothing outside the coroutine frame (as far as its type says).
template <class P>
inline constexpr bool isValueParameter = !std::is_reference_v<P> && !std::is_pointer_v<P> &&
                                         !std::is_member_pointer_v<P> && !IsView<std::remove_cv_t<P>>::value;

/// The first parameter may also be the object of a member coroutine (or an explicit first reference) when that object
/// is a base::Object, which the task keeps alive; or the closure of a lambda that captures nothing (an empty class).
/// Needs the complete type: a lambda's closure is complete only after its body.
template <class P>
inline constexpr bool isSafeObjectParameter =
    std::is_reference_v<P> && (std::is_base_of_v<Object, std::remove_cvref_t<P>> ||
                               (std::is_class_v<std::remove_cvref_t<P>> && std::is_empty_v<std::remove_cvref_t<P>>));

/// Whether a coroutine with these parameter types (as std::coroutine_traits sees them: the object of a member
/// function first) may return a base::Task.
template <class... Params>
inline constexpr bool acceptsParameters = true;
template <class First, class... Rest>
inline constexpr bool acceptsParameters<First, Rest...> =
    (isValueParameter<First> || isSafeObjectParameter<First>) && (isValueParameter<Rest> && ...);

/// Stops the build when a coroutine's parameters break the rule. Called from the promise, in a function body, because
/// only there is the closure type of a coroutine lambda complete.
template <class... Params>
void checkParameters() {
  static_assert(acceptsParameters<Params...>,
                "coroutine parameters must be values: no reference, pointer, string_view, span or reference_wrapper; "
                "a member coroutine must belong to a base::Object; a coroutine lambda must capture nothing");
}

}  // namespace base::detail
