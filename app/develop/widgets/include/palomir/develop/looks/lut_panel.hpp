#pragma once

// The body of the lookup-table block: a row with the reference parameter's
// label and a menu choosing the catalog's table (none, every table, and an
// import of a table file), above the generic rows of every other parameter.
// A choice is one committed edit of the open version. An import asks for one
// file, then for its input and output encodings on a sheet that stays open
// until the import has ended; the import, the reload of the tables and the
// choice of the new one run in a scope kept on the develop model, so they end
// even when the panel has gone. The tables and encodings are listed each time
// the panel comes on screen. GUI thread.

#include <QPointer>
#include <QUrl>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/develop/parts/custom_panel.hpp"
#include "palomir/develop/parts/profile_menu_button.hpp"
#include "palomir/v1/lut_service.pb.h"

namespace palomir::design {
class OpenPanel;
class PopUpButton;
class PrimaryButton;
class SecondaryButton;
class SheetPresenter;
}  // namespace palomir::design

namespace palomir::develop {

// The import sheet's card content: the file's name, the two encoding
// pickers and the buttons. Both pickers start on the first encoding.
class LUTImportSheet final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kWidth = 420;
    static constexpr double kPadding = 20;
    static constexpr double kSpacing = 12;

    LUTImportSheet(const QUrl& file, const std::vector<v1::LutEncoding>& encodings,
                   QWidget* parent = nullptr);

    QUrl file() const { return file_; }
    QString input() const { return input_; }
    QString output() const { return output_; }
    void setInput(const QString& id);
    void setOutput(const QString& id);
    // Set while its import runs: a second press of the import button waits.
    bool isImporting() const { return importing_; }
    void setImporting(bool importing) { importing_ = importing; }
    // The card that holds the sheet in the window's presenter.
    QWidget* card() const { return card_; }
    void setCard(QWidget* card) { card_ = card; }

    design::PopUpButton* inputPicker() const { return inputPicker_; }
    design::PopUpButton* outputPicker() const { return outputPicker_; }
    design::SecondaryButton* cancelButton() const { return cancel_; }
    design::PrimaryButton* importButton() const { return import_; }

  private:
    QUrl file_;
    QString input_;
    QString output_;
    bool importing_ = false;
    QPointer<QWidget> card_;
    design::PopUpButton* inputPicker_ = nullptr;
    design::PopUpButton* outputPicker_ = nullptr;
    design::SecondaryButton* cancel_ = nullptr;
    design::PrimaryButton* import_ = nullptr;
};

class LUTPanel final : public CustomPanel {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 4;
    static constexpr double kRowSpacing = 10;
    static constexpr double kRowHeight = 26;
    static constexpr double kLabelWidth = 96;
    // The file types a table is imported from.
    static const QStringList& fileExtensions();

    LUTPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr);

    // The first parameter with a reference schema; none when none has one.
    std::optional<v1::Parameter> lutParameter() const;
    // Every parameter without a reference schema, in order.
    std::vector<v1::Parameter> otherParameters() const;
    // The reference the version holds; empty for none or a value of another kind.
    QString currentLUTID() const;
    // The listed table's name; "none" for an empty reference or before the
    // tables are listed; "deleted" for a table the list does not hold.
    QString menuLabel() const;

    const std::vector<v1::Lut>& luts() const { return luts_; }
    bool lutsListed() const { return listed_; }
    void setLUTs(std::vector<v1::Lut> luts);
    const std::vector<v1::LutEncoding>& encodings() const { return encodings_; }
    void setEncodings(std::vector<v1::LutEncoding> encodings) { encodings_ = std::move(encodings); }

    // The LUT row; null when it is left out.
    QWidget* lutRow() const { return row_; }
    ProfileMenuButton* lutMenu() const { return menu_; }
    design::OpenPanel* openPanel() const { return panel_; }
    // The import sheet while it shows.
    LUTImportSheet* importSheet() const { return sheet_; }

    // Commits the reference `id` (empty: no table).
    void choose(const QString& id);
    // Asks for a table file, then shows the import sheet for it.
    void chooseFile();
    // Shows the import sheet for `file`, both pickers on the first encoding.
    void showImportSheet(const QUrl& file);

    // The menu item id of a table, and of none.
    static QString itemID(const std::string& lutID);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();
    void runImport();
    client::Task<> load();
    client::Task<> askForFile();
    static client::Task<> importing(QPointer<LUTPanel> panel, QPointer<DevelopModel> model,
                                    QPointer<LUTImportSheet> sheet,
                                    QPointer<design::SheetPresenter> presenter, QUrl file,
                                    std::string input, std::string output, std::string adjustment,
                                    std::optional<std::string> parameter);

    QPointer<DevelopModel> model_;
    v1::Adjustment adjustment_;
    std::vector<v1::Lut> luts_;
    bool listed_ = false;
    std::vector<v1::LutEncoding> encodings_;
    QWidget* row_ = nullptr;
    ProfileMenuButton* menu_ = nullptr;
    design::OpenPanel* panel_ = nullptr;
    QPointer<LUTImportSheet> sheet_;
    QPointer<design::SheetPresenter> presenter_;
    // Work bound to the panel: the listing and the open panel.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
