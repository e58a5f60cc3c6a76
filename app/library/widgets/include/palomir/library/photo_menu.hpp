#pragma once

// The context menu of one photo: copying and pasting settings, the rating,
// the pick flag, looks, adding a tag, merging, virtual copies and removal.
// It keeps no state: its items are built each time it opens, so the target,
// the count, what is enabled and the looks are read from the library model
// then. Every item calls the model; removal only asks, and the removal
// confirmation follows. GUI thread.

#include <QMenu>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace palomir::library {

class LibraryModel;

class PhotoMenu : public QMenu {
    Q_OBJECT
  public:
    using OnAddTag = std::function<void(const std::optional<QString>& target)>;

    // `followsSelection`: act on the selection when the photo belongs to it
    // (the grid); false: always on the photo alone (the filmstrip).
    PhotoMenu(LibraryModel& model, QString photo, bool followsSelection, OnAddTag onAddTag,
              QWidget* parent = nullptr);

    // Builds the items from the model as it is now; done when the menu opens.
    void rebuild();

    // What the items act on: absent for what the library's commands act on,
    // else the one photo; and how many photos that is.
    const std::optional<QString>& target() const { return target_; }
    std::int64_t count() const { return count_; }

    // The item with this key (looks: "look:" and the preset id), if shown.
    QAction* item(const QString& key) const;

  private:
    QAction* addItem(QMenu* into, const QString& key, const QString& label,
                     std::function<void()> run);

    QPointer<LibraryModel> model_;
    QString photo_;
    bool followsSelection_;
    OnAddTag onAddTag_;
    std::optional<QString> target_;
    std::int64_t count_ = 1;
};

}  // namespace palomir::library
