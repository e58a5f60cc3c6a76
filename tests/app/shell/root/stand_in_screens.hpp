#pragma once
// A screen factory for tests of the root view's own work: every screen, card
// and window content is a `StandIn`, an empty widget named after what it
// stands for, with a faint outline so that a grab shows where it lies. What
// a stand-in is handed (the settings buttons under a screen) it keeps, hidden,
// so nothing leaks or dangles. No real screen is made.

#include <QPainter>
#include <QString>
#include <QWidget>

#include "palomir/shell/screens.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::shell::testing {

class StandIn final : public QWidget {
  public:
    // `size` fixes the widget's size (cards); an empty size lets it fill
    // whatever it is given (screens).
    explicit StandIn(const QString& name, QSize size = QSize()) : size_(size) {
        setObjectName(name);
        setAccessibleName(name);
        if (size_.isValid()) setFixedSize(size_);
    }
    QSize sizeHint() const override { return size_.isValid() ? size_ : QSize(0, 0); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style::ViewContext::themeOf(this).hairline(), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

  private:
    QSize size_;
};

class StandInScreens final : public Screens {
  public:
    QWidget* libraryView(library::LibraryModel&, std::function<void(const QString&)>,
                         QWidget* sidebarFoot) override {
        return keeping(standIn("LibraryView"), sidebarFoot);
    }
    QWidget* developView(develop::DevelopModel&, library::LibraryModel&, QWidget* railFoot,
                         double) override {
        return keeping(standIn("DevelopView"), railFoot);
    }
    QWidget* settingsButtons(settings::AppSettings&, settings::UpdateModel&) override {
        return standIn("SettingsButtons", QSize(64, 28));
    }
    QWidget* libraryContext(library::LibraryModel&) override {
        return standIn("LibraryContext", QSize(160, 24));
    }
    QWidget* developContext(develop::DevelopModel&) override {
        return standIn("DevelopContext", QSize(160, 24));
    }
    QWidget* developTools(develop::DevelopModel&) override {
        return standIn("DevelopTools", QSize(120, 24));
    }
    QWidget* exportPage(AppModel&, exporting::ExportModel&, library::LibraryModel&, double,
                        std::function<void()>) override {
        return standIn("ExportPage");
    }
    QWidget* mergeNotices(library::LibraryModel&) override {
        return standIn("MergeNotices", QSize(0, 0));
    }
    QWidget* exportNotices(exporting::ExportModel&) override {
        return standIn("ExportNotices", QSize(0, 0));
    }
    QWidget* mergeSheet(library::LibraryModel&, library::Merging&) override {
        return standIn("MergeSheet");
    }
    QWidget* copySettingsSheet(develop::DevelopModel&, client::SettingsClipboard&,
                               const client::SettingsClipboard::Request&) override {
        return standIn("CopySettingsSheet");
    }
    QWidget* copyQuestionCard(const library::PromisedPhotos::CopyQuestion&,
                              std::function<void(bool, bool)>) override {
        return standIn("CopyQuestionCard", QSize(420, 200));
    }
    QWidget* usageQuestion(settings::UsageStatistics&,
                           std::function<void(settings::UsageSharing)>) override {
        return standIn("UsageQuestion", QSize(420, 260));
    }
    QWidget* betaNoticeCard(std::optional<std::function<void()>>) override {
        return standIn("BetaNoticeCard", QSize(420, 120));
    }
    QWidget* updatePrompt(settings::UpdateModel&) override {
        return standIn("UpdatePrompt", QSize(420, 260));
    }
    QWidget* settingsView(AppModel&) override { return standIn("SettingsView", QSize(600, 480)); }
    QWidget* aboutView(settings::AppSettings&, const QString&, const QString&) override {
        return standIn("AboutView", QSize(600, 720));
    }
    QWidget* lensProfileManager(client::LensProfilesModel&) override {
        return standIn("LensProfileManager");
    }

  private:
    static QWidget* standIn(const char* name, QSize size = QSize()) {
        return new StandIn(QString::fromLatin1(name), size);
    }
    static QWidget* keeping(QWidget* view, QWidget* handed) {
        if (handed) {
            handed->setParent(view);
            handed->hide();
        }
        return view;
    }
};

}  // namespace palomir::shell::testing
