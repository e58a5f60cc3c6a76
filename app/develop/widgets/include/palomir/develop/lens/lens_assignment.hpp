#pragma once

// The lens rows of the lens profile manager and the card that confirms the
// assignment of a profile to a lens. A row names the lens, counts its photos
// and, while it has no profile, the profiles that match it, and offers a menu
// of profiles; choosing one asks the backend what the assignment would change
// and shows the card, choosing none removes the assignment at once. The
// card's counts never wrap around. GUI thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/design/pop_up_button.hpp"
#include "palomir/develop/lens/lens_profile_list.hpp"
#include "palomir/v1/lens_profile_service.pb.h"

class QAbstractButton;

namespace palomir::client {
class LensProfilesModel;
}

namespace palomir::design {
class PrimaryButton;
class SecondaryButton;
}  // namespace palomir::design

namespace palomir::develop {

class ProfileMenuButton;

// A pending assignment: the lens and the profile as they were when chosen,
// and the backend's counts for them.
struct LensAssignment {
    v1::Lens lens;
    v1::LensProfile profile;
    v1::PreviewLensProfileResponse preview;
    // The lens name, "/" and the profile id.
    QString id() const;
};

// The lens's profile among the model's; none without one or when the model
// no longer holds it.
std::optional<v1::LensProfile> currentProfile(const client::LensProfilesModel& model,
                                              const v1::Lens& lens);
// The model's profiles among the lens's matching ids, in the lens's order.
std::vector<v1::LensProfile> matchingProfiles(const client::LensProfilesModel& model,
                                              const v1::Lens& lens);
// The fields the lens search looks in: its name and its profile's name.
QStringList lensSearchFields(const client::LensProfilesModel& model, const v1::Lens& lens);
// "None", then the matching profiles headed "for lens", then the others
// (headed only when the matching section shows).
std::vector<design::PopUpSection> lensProfileChoices(const client::LensProfilesModel& model,
                                                     const v1::Lens& lens);

struct AssignmentLine {
    QString text;
    // In the primary ink rather than the body ink.
    bool emphasised = false;
};
// The card's detail lines: the photos that would change (never below 0),
// those already using the profile, those using another one, and the note
// that the assignment applies to later photos too.
std::vector<AssignmentLine> assignmentDetails(const LensAssignment& assignment);

class LensRow final : public ListRow {
    Q_OBJECT
  public:
    static constexpr double kMenuWidth = 220;

    // `onChoose` gets the chosen profile id (empty for none) and the lens;
    // choosing what the lens already has never reaches it.
    LensRow(const v1::Lens& lens, int index, const client::LensProfilesModel& model,
            std::function<void(const QString& id, const v1::Lens& lens)> onChoose,
            QWidget* parent = nullptr);
    const v1::Lens& lens() const { return lens_; }
    // The texts of the column, top to bottom, then the counts' row.
    QStringList shownTexts() const;
    ProfileMenuButton* menu() const { return menu_; }

  private:
    v1::Lens lens_;
    ProfileMenuButton* menu_ = nullptr;
};

class AssignmentCard final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kWidth = 440;
    static constexpr double kPadding = 22;

    // `onConfirm` gets whether photos using another profile change too.
    AssignmentCard(const LensAssignment& assignment,
                   const std::function<void(bool replaceOthers)>& onConfirm,
                   const std::function<void()>& onCancel, QWidget* parent = nullptr);
    const LensAssignment& assignment() const { return assignment_; }
    QStringList detailTexts() const;
    design::SecondaryButton* cancelButton() const { return cancel_; }
    // Present when some photos use another profile.
    design::SecondaryButton* keepButton() const { return keep_; }
    design::PrimaryButton* replaceButton() const { return replace_; }
    // Present when no photo uses another profile.
    design::PrimaryButton* applyButton() const { return apply_; }
    // Replace or Apply: what Return presses.
    QAbstractButton* defaultButton() const;
    bool hasHeightForWidth() const override { return true; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    LensAssignment assignment_;
    QStringList details_;
    design::SecondaryButton* cancel_ = nullptr;
    design::SecondaryButton* keep_ = nullptr;
    design::PrimaryButton* replace_ = nullptr;
    design::PrimaryButton* apply_ = nullptr;
};

}  // namespace palomir::develop
