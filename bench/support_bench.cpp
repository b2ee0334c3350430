// Cost of the platform base every job pays: the one-shot channel round trip between threads.
#include "base/channel.h"

#include <benchmark/benchmark.h>

#include <thread>

static void BM_ChannelRoundTrip(benchmark::State &state) {
  for (auto _ : state) {
    auto [tx, rx] = base::channel<int>();
    std::thread sender([tx = std::move(tx)]() mutable { tx.send(7); });
    auto value = rx.recv_for(std::chrono::seconds(1));
    benchmark::DoNotOptimize(value);
    sender.join();
  }
}
BENCHMARK(BM_ChannelRoundTrip);
