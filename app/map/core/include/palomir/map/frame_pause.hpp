#pragma once

// Work behind a frame stepping aside while the frame is painted. A view
// holds the pause over its paint; a long piece of work that no frame waits
// for (the render of the next picture) calls `stepAside` between its pieces,
// and sleeps there until no paint is under way, so the paint and the threads
// it shares its parts with have the processors to themselves. Nothing the
// GUI thread ever waits for may step aside.

#include <chrono>

namespace palomir::map::detail {

class FramePause {
  public:
    // Held on the GUI thread while a frame is painted; holds nest.
    class Hold {
      public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

    // Returns at once unless a frame is being painted on another thread;
    // otherwise once no frame is, or after `longest` at most, so that work
    // behind frames painted one after another still goes on.
    static void stepAside(std::chrono::milliseconds longest = std::chrono::milliseconds(40));
};

}  // namespace palomir::map::detail
