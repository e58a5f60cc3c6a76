#pragma once

// The drawers the tool rail opens beside the inspector: history and
// snapshots, looks, film looks and enhancements, made with what the develop
// view hands every drawer (the develop model, and for history its kind); a
// drawer whose own view is not built yet is a plain panel with its title.
// Each is made anew whenever it is shown. GUI thread.

#include <QPointer>
#include <QWidget>

#include "palomir/client/localized_text.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/drawer.hpp"

namespace palomir::develop {

class DevelopModel;

// A drawer's panel: its title at the top, nothing else yet.
class DrawerPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kPadding = 16;

    DrawerPanel(DevelopModel& model, Drawer kind, client::LocalizedText title,
                QWidget* parent = nullptr);
    Drawer kind() const { return kind_; }
    DevelopModel* model() const { return model_; }

  protected:
    // A panel that lays out its own content.
    DrawerPanel(DevelopModel& model, Drawer kind, QWidget* parent);

  private:
    QPointer<DevelopModel> model_;
    Drawer kind_;
};

// The drawer's view for `kind`, made anew.
DrawerPanel* makeDrawer(DevelopModel& model, Drawer kind);
// The width of the drawer's card: 300 points for film and enhance, 236 for
// history and looks.
double drawerWidth(Drawer kind);

}  // namespace palomir::develop
