#pragma once
// The worker hand-off: a job runs on a thread of its own and its result is handed to a closure on
// the main thread. Nobody joins the thread.

#include "base/memory.h"
#include "base/threads.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace capture {

template <typename Work, typename Done>
void worker(Work work, Done done) {
  using Output = std::invoke_result_t<Work &>;
  base::spawn_detached([work = std::move(work), done = std::move(done)]() mutable {
    // Boxed so that move-only results and closures survive the copyable std::function hop.
    auto box = std::make_shared<std::pair<Output, Done>>(work(), std::move(done));
    base::post_main([box] {
      box->second(std::move(box->first));
      // What the job allocated is free now but still held by the allocator for its thread.
      base::trim_soon();
    });
  });
}

} // namespace capture
