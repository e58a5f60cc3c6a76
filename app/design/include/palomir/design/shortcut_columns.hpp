#pragma once

// The shortcut overview: titled sections of the commands that have a key,
// spread over a few side-by-side columns of balanced height, each command
// with its title and its shortcut as a row of key caps. The distribution is a
// pure function; the widgets are built once from it. GUI thread for the
// widgets.

#include <QWidget>
#include <climits>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/design/command.hpp"
#include "palomir/design/labels.hpp"

namespace palomir::design {

class ShortcutSection {
  public:
    // Keeps only the commands that have a key, in their order.
    ShortcutSection(client::LocalizedText title, const std::vector<Command>& commands);
    const client::LocalizedText& title() const { return title_; }
    const std::vector<Command>& commands() const { return commands_; }
    // The localisation key of the title.
    QString id() const { return title_.key; }

  private:
    client::LocalizedText title_;
    std::vector<Command> commands_;
};

using ShortcutColumn = std::vector<ShortcutSection>;

struct ShortcutSplits {
    long long cost = LLONG_MAX;
    std::vector<std::size_t> points;
};

class ShortcutColumns : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kColumnWidth = 268;
    static constexpr int kColumnSpacing = 36;
    static constexpr int kSectionSpacing = 20;
    static constexpr int kRowHeight = 25;

    // Drops the empty sections, then distributes the rest over at most `wanted` columns.
    ShortcutColumns(const std::vector<ShortcutSection>& sections, int wanted,
                    QWidget* parent = nullptr);
    const std::vector<ShortcutColumn>& columns() const { return columns_; }

    // Each section weighs 2 × its commands + 3; the heaviest column is as
    // light as can be, and among equals the earliest split wins.
    static std::vector<ShortcutColumn> distribute(const std::vector<ShortcutSection>& sections,
                                                  int wanted);
    // The exhaustive search behind distribute, from section `from` into `parts` parts.
    static ShortcutSplits bestSplits(std::size_t from, int parts,
                                     const std::vector<long long>& weights);

  private:
    std::vector<ShortcutColumn> columns_;
};

// A section's heading: the title in small capitals, read as a heading.
class ShortcutHeading final : public QWidget {
    Q_OBJECT
  public:
    explicit ShortcutHeading(QString title, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString title_;
    ContextFollower follower_;
};

// A shortcut as small raised keys, one per display glyph.
class KeyCaps final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 3;
    static constexpr double kInset = 5;
    static constexpr double kMinimumWidth = 20;
    static constexpr double kMinimumHeight = 19;

    // `glyphs` as Command::glyphs gives them; shown through displayGlyphs.
    explicit KeyCaps(const QStringList& glyphs, QWidget* parent = nullptr);
    const QStringList& caps() const { return caps_; }
    // Cap i's rectangle in the widget.
    QRectF capRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QStringList caps_;
    std::vector<QRectF> rects_;
    ContextFollower follower_;
};

}  // namespace palomir::design
