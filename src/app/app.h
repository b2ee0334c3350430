#pragma once
// The process's application: start-up on the main thread and the event loop.

namespace app {

// Never returns while the program runs; stops the program when called off the main thread.
int run(int argc, char **argv);

} // namespace app
