#pragma once

// The sheet in which the user picks the picture of a mask-picture part: the
// catalog's imported mask pictures in a list (a click chooses, a double
// click uses, the context menu deletes), an import from a picture file, and
// the develop model's failure as a notice over the sheet. Using the chosen
// picture places it as a part of the waiting mask; cancelling clears the
// waiting part. GUI thread.

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/design/click_timer.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/v1/mask_image_service.pb.h"

class QLabel;
class QMenu;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace palomir::design {
class SecondaryButton;
class PrimaryButton;
}  // namespace palomir::design

namespace palomir::develop {

class DevelopModel;

// "4000 × 3000": plain digits, never grouped, in every language.
QString maskImageSize(const palomir::v1::MaskImage& image);
// The extensions of every picture format this build reads, lower case.
QStringList readablePictureExtensions();

class MaskImageRow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 26;

    MaskImageRow(const palomir::v1::MaskImage& image, QWidget* parent = nullptr);
    const palomir::v1::MaskImage& image() const { return image_; }
    QString symbolName() const;
    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);
    // Tests time double clicks on a virtual clock.
    void setClock(const client::Clock* clock) { timer_.setClock(clock); }
    // The context menu, made anew; its one item deletes the picture.
    QMenu* makeMenu();

    std::function<void()> onChoose;
    std::function<void()> onUse;
    std::function<void()> onDelete;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    palomir::v1::MaskImage image_;
    bool chosen_ = false;
    bool pressed_ = false;
    design::ClickTimer timer_;
    std::optional<design::ClickTimer::Time> lastRelease_;
    design::ContextFollower follower_;
};

class MaskImagePicker final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 420;
    static constexpr int kBoxHeight = 220;

    explicit MaskImagePicker(DevelopModel& model, QWidget* parent = nullptr);
    ~MaskImagePicker() override;

    const std::optional<std::string>& chosen() const { return chosen_; }
    bool isImporting() const { return importing_; }
    const std::vector<MaskImageRow*>& rows() const { return rows_; }
    QLabel* emptyText() const { return empty_; }
    design::SecondaryButton* importButton() const { return import_; }
    design::SecondaryButton* cancelButton() const { return cancel_; }
    design::PrimaryButton* useButton() const { return use_; }
    design::ErrorNotice* notice() const { return notice_; }
    // The open panel of an import under way, for tests to drive.
    design::OpenPanel* openPanel() const { return panel_; }
    void setClock(const client::Clock* clock);

    void choose(const std::string& imageID);
    // Places the chosen picture when it is still listed.
    void useChosen();
    void use(const palomir::v1::MaskImage& image);
    void cancel();
    // Opens the panel for one picture file and imports what it gives.
    void startImport();
    // Imports the file at `path` (the panel's answer).
    void importFile(const QString& path);
    void deleteImage(const std::string& imageID);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void refreshNotice();
    void placeNotice();
    client::Task<> runImport();
    client::Task<> importTask(QString path);
    client::Task<> deleteTask(std::string imageID);

    QPointer<DevelopModel> model_;
    std::optional<std::string> chosen_;
    bool importing_ = false;
    const client::Clock* clock_ = nullptr;
    QStackedLayout* box_;
    QLabel* empty_;
    QScrollArea* scroll_;
    QVBoxLayout* rowsColumn_;
    std::vector<MaskImageRow*> rows_;
    design::SecondaryButton* import_;
    design::SecondaryButton* cancel_;
    design::PrimaryButton* use_;
    QPointer<design::ErrorNotice> notice_;
    QString noticeKey_;
    QPointer<design::OpenPanel> panel_;
    design::ContextFollower follower_;
    // Last, so that it goes first: no task resumes on a half-destroyed picker.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
