#pragma once

// A photo that another application promises to write on demand: it names
// its files, writes them into a folder it is given on a thread of its own,
// and reports each file written (or failed) to a reader on that thread. No
// desktop here offers promised files, so at run time there are none; tests
// give fakes.

#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "palomir/library/staging_folder.hpp"

namespace palomir::library {

class PromiseReceiver {
  public:
    virtual ~PromiseReceiver() = default;
    // The names of the promised files, in order; GUI thread.
    virtual QStringList fileNames() const = 0;
    // Called once per file, on the writer's thread: where it lies, or that
    // writing it failed.
    using Reader = std::function<void(const QUrl& file, bool failed)>;
    // Starts writing the files into `destination` (through its create) and
    // returns at once; progress goes to the destination's publishProgress.
    // GUI thread.
    virtual void receive(std::shared_ptr<StagingFolder> destination, Reader reader) = 0;
};

}  // namespace palomir::library
