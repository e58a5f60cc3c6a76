#pragma once

// Work behind a frame stepping aside while the frame is painted. A view
// holds the pause over its paint, and the work made ahead for the coming
// frames (their place names) holds it while it runs; a long piece of work
// that no frame waits for (the render of the next picture) calls `stepAside`
// between its pieces, and sleeps there until nothing holds the pause, so the
// paint and the threads it shares its parts with have the processors to
// themselves. Nothing the GUI thread ever waits for may step aside.

#include <chrono>

namespace palomir::map::detail {

class FramePause {
  public:
    // Held while a frame is painted or work ahead of frames runs; holds nest.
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

    // One piece of work's steps aside, which together wait `budget` at most:
    // work that frames or the work ahead of them keep waiting goes on at its
    // own pace once its budget is spent.
    class Patience {
      public:
        explicit Patience(std::chrono::milliseconds budget) : left_(budget) {}
        // As FramePause::stepAside, within what is left of the budget.
        void stepAside();

      private:
        std::chrono::steady_clock::duration left_;
    };
};

}  // namespace palomir::map::detail
