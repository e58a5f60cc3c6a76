/*
 * Keeps a menu's palette in step with a theme through a follower object that is a child of the
 * menu. Its refresh() finds the context, moves its subscription there and sets the palette on the
 * menu and its submenus; it runs at creation, before each showing and at each change of the
 * context.
 */
#include "palomir/style/menu_theme.hpp"

#include <QMenu>
#include <QPointer>

#include "palomir/style/view_context.hpp"

namespace palomir::style {
namespace {

constexpr const char* kFollowerName = "palomir.menuTheme";

class MenuThemeFollower final : public QObject {
  public:
    MenuThemeFollower(QMenu* menu, QWidget* source) : QObject(menu), menu_(menu), source_(source) {
        setObjectName(QString::fromLatin1(kFollowerName));
        connect(menu, &QMenu::aboutToShow, this, &MenuThemeFollower::refresh);
        refresh();
    }

    void refresh() {
        ViewContext* context = ViewContext::of(menu_);
        if (!context && source_) {
            if (ViewContext* outer = ViewContext::of(source_)) {
                ViewContext::adopt(menu_, outer);
                // Looked up again, so that the follower watches whatever context the menu now
                // finds for itself.
                context = ViewContext::of(menu_);
            }
        }
        if (context != watched_) {
            // Without this, a context left behind would go on triggering refreshes.
            if (watched_) disconnect(watched_, nullptr, this, nullptr);
            watched_ = context;
            if (watched_)
                connect(watched_, &ViewContext::changed, this, &MenuThemeFollower::refresh);
        }
        QPalette palette = ViewContext::palette(context ? context->theme() : Theme());
        // A disabled item reads by its ink alone, without an etched copy.
        palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
        menu_->setPalette(palette);
        // Submenus made since the last opening are windows of their own too.
        for (QMenu* sub : menu_->findChildren<QMenu*>()) sub->setPalette(palette);
    }

  private:
    QMenu* menu_;
    QPointer<QWidget> source_;
    QPointer<ViewContext> watched_;
};

}  // namespace

void followTheme(QMenu* menu, QWidget* source) {
    // The follower's object name marks a menu as served, so the first call decides the source.
    if (!menu ||
        menu->findChild<QObject*>(QString::fromLatin1(kFollowerName), Qt::FindDirectChildrenOnly))
        return;
    new MenuThemeFollower(menu, source);
}

}  // namespace palomir::style
