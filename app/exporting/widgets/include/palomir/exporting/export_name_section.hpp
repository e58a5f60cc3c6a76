#pragma once

// The name section of the export settings panel: how the exported files are
// named. Rows: the scheme picker (four fixed schemes and custom); the
// template block while the template matches no scheme or the user chose
// custom in this panel: the template field, written to the settings at every
// edit, and a chip per template field that appends its token at the end of
// the template whatever the cursor; the preview of the first photo's file
// name, or a warning when the template cannot be expanded. Whether the user
// chose custom belongs to the panel, which the section asks and tells. The
// section keeps no copy of the settings. GUI thread; the model outlives it.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/design/labels.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/file_naming.hpp"

class QVBoxLayout;

namespace palomir::design {
class FlowLayout;
class PopUpButton;
class TextField;
class TextLabel;
}  // namespace palomir::design

namespace palomir::exporting {

class SettingRow;

// A chip that appends one field's token: a plus and the field's title in a
// capsule of the control fill with a hairline inside its edge.
class TokenChip final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kHeight = 22;
    static constexpr int kPadding = 8;
    static constexpr int kPlus = 9;
    static constexpr int kGap = 4;

    TokenChip(FileNameField field, QWidget* parent = nullptr);
    FileNameField field() const { return field_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    FileNameField field_;
    design::ContextFollower follower_;
};

class ExportNameSection : public QWidget {
    Q_OBJECT
  public:
    using CustomNaming = std::function<bool()>;
    using SetCustomNaming = std::function<void(bool)>;
    static constexpr int kRowSpacing = 6;
    static constexpr double kChipSpacing = 5;
    static constexpr int kPreviewSpacing = 6;
    static constexpr double kWarningPoints = 10.5;

    ExportNameSection(ExportModel& model, std::optional<FileNameSample> sample,
                      CustomNaming customNaming, SetCustomNaming setCustomNaming,
                      QWidget* parent = nullptr);

    // The custom scheme while the user chose it, else the scheme the template
    // stands for.
    FileNaming namingChoice() const;
    // Remembers whether S is custom; any other scheme writes its template.
    void setNamingChoice(FileNaming naming);
    // One change of the settings: the token at the end of the template.
    void appendToken(FileNameField field);

    SettingRow* namingRow() const { return namingRow_; }
    design::PopUpButton* namingButton() const { return naming_; }
    QWidget* templateBlock() const { return block_; }
    design::TextField* templateField() const { return field_; }
    const std::vector<TokenChip*>& chips() const { return chips_; }
    QWidget* chipFlow() const { return chipFlow_; }
    design::FlowLayout* chipLayout() const { return chipLayout_; }
    // Null without a sample.
    QWidget* previewLine() const { return preview_; }
    // The previewed name with its extension; none while the warning shows or
    // without a sample.
    std::optional<QString> previewText() const;
    // Null unless the warning shows.
    design::TextLabel* warning() const { return warning_; }

  protected:
    // The chips wrap into more or fewer rows as the width changes; the card
    // around the section is told so that it takes the new height.
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void showPreview();

    QPointer<ExportModel> model_;
    std::optional<FileNameSample> sample_;
    CustomNaming customNaming_;
    SetCustomNaming setCustomNaming_;
    QVBoxLayout* stack_;
    SettingRow* namingRow_ = nullptr;
    design::PopUpButton* naming_ = nullptr;
    QWidget* block_ = nullptr;
    design::TextField* field_ = nullptr;
    QWidget* chipFlow_ = nullptr;
    design::FlowLayout* chipLayout_ = nullptr;
    std::vector<TokenChip*> chips_;
    QWidget* preview_ = nullptr;
    design::ElidedLabel* previewName_ = nullptr;
    design::TextLabel* warning_ = nullptr;
    std::optional<std::optional<QString>> shown_;
    int heightAtWidth_ = -1;
};

}  // namespace palomir::exporting
