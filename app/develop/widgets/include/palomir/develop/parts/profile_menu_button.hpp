#pragma once

// The develop tools' profile pickers. GUI thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "palomir/design/pop_up_button.hpp"

class QAction;

namespace palomir::develop {

// A pop-up picker whose label is its own text rather than the chosen item's
// title (so that a choice the list no longer holds can still be named),
// cut in the middle, taking the width it is given; commands may follow the
// choices below a divider.
class ProfileMenuButton final : public design::PopUpButton {
    Q_OBJECT
  public:
    struct Command {
        QString title;
        QString objectName;
        std::function<void()> run;
    };

    ProfileMenuButton(OnPick onPick, QWidget* parent = nullptr);
    void setContent(std::vector<design::PopUpSection> sections, const QString& selection,
                    const QString& label, std::vector<Command> commands = {});
    QString label() const { return label_; }
    // The menu's command of that object name; null when it has none.
    QAction* command(const QString& objectName) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString label_;
    // What the menu was last built from.
    QStringList content_;
};

}  // namespace palomir::develop
