#pragma once

// What the library model asks when the user wants to import: a chooser of
// pictures and folders, shown by the views (the model never opens a window
// itself). The choice is awaited in a task; an empty list means the user
// cancelled. GUI thread.

#include <QList>
#include <QString>
#include <QUrl>

#include "palomir/client/task.hpp"

namespace palomir::library {

class ImportPrompt {
  public:
    virtual ~ImportPrompt() = default;
    // Shows the chooser with `prompt` on its confirming button and `message`
    // as its title; several pictures and folders can be chosen together.
    virtual client::Task<QList<QUrl>> choose(QString prompt, QString message) = 0;
};

}  // namespace palomir::library
