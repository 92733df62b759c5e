// How the local-folders source reads in the background: a short-lived worker with a read-only connection of its
// own, inside one read transaction, so that a long read sees one state of the database while scans write.
#pragma once

#include <exception>
#include <utility>

#include "backends/local/local_backend.hpp"
#include "base/completer.hpp"
#include "base/worker.hpp"

namespace backends::local {

namespace detail {

/// Runs `fn` now and answers a settled task with its value or its failure.
template <class T, class F>
base::Task<T> settledNow(F& fn) {
  base::Completer<T> done;
  try {
    done.complete(fn());
  } catch (...) {
    done.fail(std::current_exception());
  }
  return done.task();
}

}  // namespace detail

template <class F>
auto LocalBackend::readDb(F fn) -> base::Task<decltype(fn(std::declval<kz::local::LocalDb&>()))> {
  using T = decltype(fn(std::declval<kz::local::LocalDb&>()));
  if (inMemory()) {
    auto now = [&] { return fn(main()); };
    return detail::settledNow<T>(now);
  }
  return base::runInWorker([path = dbPath_, fn = std::move(fn)]() mutable -> T {
    auto reader = kz::local::LocalDb::openReader(path);
    try {
      reader.db().exec("BEGIN");
      T out = fn(reader);
      reader.db().exec("COMMIT");
      reader.close();
      return out;
    } catch (...) {
      try {
        reader.db().exec("COMMIT");
      } catch (...) {
      }
      reader.close();
      throw;
    }
  });
}

template <class F>
auto LocalBackend::read(F fn) -> base::Task<decltype(fn(std::declval<Reader&>()))> {
  return readDb([libraries = libraries_, fn = std::move(fn)](kz::local::LocalDb& db) mutable {
    Reader reads(db, libraries);
    return fn(reads);
  });
}

}  // namespace backends::local
