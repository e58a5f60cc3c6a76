#pragma once

// The library screen's view switches kept in the preferences: the grid's row
// height, the capture data under each photo and the histograms on the cells.
// GUI thread only; the library model owns it for its whole life and reaches it
// through viewSettings().
//
// It reads the preferences once when made, straight into its fields, and writes
// a switch's key on every set; changed tells of a set only when it differs.

#include <QObject>
#include <QString>

namespace palomir::client {
class PreferenceStore;
}  // namespace palomir::client

namespace palomir::library {

class LibraryViewSettings : public QObject {
    Q_OBJECT

  public:
    static constexpr double kDefaultRowHeight = 150;
    static constexpr double kMinimumRowHeight = 60;
    static constexpr double kMaximumRowHeight = 420;

    // Reads the three keys; a stored row height is kept within its bounds.
    // The preferences outlive the settings.
    explicit LibraryViewSettings(client::PreferenceStore& preferences);
    LibraryViewSettings(const LibraryViewSettings&) = delete;
    LibraryViewSettings& operator=(const LibraryViewSettings&) = delete;

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    bool showsCaptureData() const { return showsCaptureData_; }
    void setShowsCaptureData(bool shows);
    bool showsHistograms() const { return showsHistograms_; }
    void setShowsHistograms(bool shows);
    // Row height 150, capture data off, histograms on; then the three keys go.
    void reset();

  signals:
    // rowHeight, showsCaptureData, showsHistograms.
    void changed();

  private:
    void write(const QString& key);

    client::PreferenceStore& preferences_;
    double rowHeight_ = kDefaultRowHeight;
    bool showsCaptureData_ = false;
    bool showsHistograms_ = true;
};

}  // namespace palomir::library
