#pragma once
// A release's notes as plain text (never rich text: the notes come from the
// update feed), wrapped at the given width in the body font, in a vertical
// scroll area as tall as the wrapped text but never taller than `height`;
// longer notes scroll within it. GUI thread.
#include <QScrollArea>
#include <QString>

#include "palomir/design/labels.hpp"

namespace palomir::settings {

class ReleaseNotes final : public QScrollArea {
    Q_OBJECT
  public:
    ReleaseNotes(const QString& notes, double height, int width, design::InkRole ink,
                 QWidget* parent = nullptr);

    const QString& notes() const { return notes_; }
    double maximumNotesHeight() const { return height_; }
    // The label that shows the text.
    design::TextLabel* label() const { return label_; }

  private:
    QString notes_;
    double height_;
    design::TextLabel* label_ = nullptr;
};

}  // namespace palomir::settings
