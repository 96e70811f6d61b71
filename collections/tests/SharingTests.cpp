// The sharing page and its pieces: member rows, the permission popup and
// the page's rebuild from the permission model's replies.

#include "CollectionTestTree.h"

#include <sharing/SharingInvitePage.h>

using namespace harkwell::test;
using Member = PermissionsMemberInfo::MemberInfo;

namespace
{
// Takes plain numbers and casts them, which keeps the tables short. In these tests types 0 and 1
// end up among the individuals, 2 among the team members, and 3 is the team's own row.
Member member (const juce::String& id, int type, int level, const juce::String& desc = {}, bool current = false)
{
    return Member (id, "Name " + id, (ShareInfoFields::PermissionType) type, (CollectionInfoFields::AccessPermission) level, CollectionInfoFields::none,
                   id + "@example.com", desc, current);
}

// Counts the pixels that differ at all from the image's top right one, smoothed glyph edges
// included. That corner must be free of text and controls, or the count means nothing.
int countNonBackground (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    const auto background = image.getPixelAt (image.getWidth() - 1, 0);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y) != background ? 1 : 0;
    return n;
}
} // namespace

TEST (SharingRows, LevelButtonByLevelAndKind)
{
    struct Case
    {
        int type, level;
        juce::String text;
        bool buttonVisible, enabled;
    };
    // Level 4 is the one that disables the button. A number outside the known levels reads
    // "Unknown" but can still be changed, and type 3 hides the button while its text and enabled
    // state are kept up.
    const Case cases[] = {
        { 1, 0, "(none)", true, true },
        { 1, 1, "Viewer", true, true },
        { 2, 2, "Editor", true, true },
        { 0, 3, "Admin", true, true },
        { 1, 4, "Owner", true, false },
        { 1, 7, "Unknown", true, true },
        { 3, 2, "Editor", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Built with level 0 and changed afterwards, so the checks cover setPermissionLevel and
        // not just what the constructor sets up.
        SharingTarget row (member ("m", c.type, 0));
        int clicks = 0;
        row.onChangePermissions = [&clicks] { ++clicks; };
        row.setPermissionLevel ((CollectionInfoFields::AccessPermission) c.level);
        row.setSize (300, 28);
        EXPECT_EQ (row.levelButton.getButtonText(), c.text);
        EXPECT_EQ (row.levelButton.isVisible(), c.buttonVisible) << "the team row never shows a button";
        EXPECT_EQ (row.levelButton.isEnabled(), c.enabled) << "the owner's row opens no popup";
        if (c.buttonVisible)
        {
            // 60 pixels wide against the right edge, 300 - 60 = 240, and 10 high in the middle of
            // the row, (28 - 10) / 2 = 9.
            EXPECT_EQ (row.levelButton.getBounds(), juce::Rectangle<int> (240, 9, 60, 10));
        }
        if (c.buttonVisible && c.enabled)
        {
            // triggerClick posts a message instead of calling the button, so the loop has to run
            // for a moment before the click is counted.
            row.levelButton.triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            EXPECT_EQ (clicks, 1);
        }
    }
}

TEST (SharingRows, DescriptionGivesTwoLines)
{
    // With a description the name sits in the upper half and the description
    // in the lower; without one the name is centred on one line.
    const auto paint = [] (const Member& m) {
        SharingTarget row (m);
        row.setSize (300, 28);
        // The image starts out cleared, and the row is painted straight into it without a window,
        // children included.
        juce::Image image (juce::Image::ARGB, 300, 28, true);
        juce::Graphics g (image);
        row.paintEntireComponent (g, false);
        return image;
    };
    const auto twoLines = paint (member ("a", 1, 2, "Sound designer"));
    const auto oneLine = paint (member ("a", 1, 2));
    // The areas end at x = 236, short of the level button at 240, so its text is not counted as
    // name or description. Rows 13 and 14 are left out as the gap between the two lines.
    const juce::Rectangle<int> upper (36, 0, 200, 13), lower (36, 15, 200, 13), middle (36, 7, 200, 14);
    EXPECT_GT (countNonBackground (twoLines, upper), 0);
    EXPECT_GT (countNonBackground (twoLines, lower), 0);
    EXPECT_GT (countNonBackground (oneLine, middle), 0);
    EXPECT_EQ (countNonBackground (oneLine, { 36, 0, 200, 4 }), 0) << "nothing at the top: the name is centred";
}

TEST (SharingPopup, LevelsRemovalAndHandOver)
{
    SharingPermissionsPopup popup;
    juce::StringArray log;
    popup.onChangePermissions = [&log] (CollectionInfoFields::AccessPermission l) { log.add ("level " + juce::String ((int) l)); };
    popup.onRemoveAccess = [&log] { log.add ("remove"); };
    popup.onTransferOwnership = [&log] { log.add ("transfer"); };

    // Both clicks are posted and then delivered by the single run of the loop below. Later steps
    // call buttonClicked directly and need no loop.
    popup.editorCheckbox.triggerClick();
    popup.editorCheckbox.triggerClick(); // already on: stays on and reports again
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (log, (juce::StringArray { "level 2", "level 2" }));
    EXPECT_TRUE (popup.editorCheckbox.getToggleState());

    // a press on the description toggles its box: off now, nothing reported
    log.clear();
    popup.descriptionPressed (&popup.editorDescription);
    EXPECT_FALSE (popup.editorCheckbox.getToggleState());
    EXPECT_TRUE (log.isEmpty());

    // the hand-over asks first and grows the popup; CANCEL goes back
    popup.setSize (SharingPermissionsPopup::width, SharingPermissionsPopup::height);
    popup.buttonClicked (&popup.transferButton);
    EXPECT_EQ (popup.getHeight(), 409);
    EXPECT_TRUE (popup.confirmSection.isVisible());
    EXPECT_FALSE (popup.transferButton.isVisible());
    // The hand-over section grows from 40 to 142 pixels, which moves this separator's lower edge
    // from 267 to 369. CANCEL must bring it back to 267.
    EXPECT_EQ (popup.removeSeparator.getBottom(), 16 + 168 + 1 + 142 + 1 + 40 + 1);
    popup.buttonClicked (&popup.confirmCancelButton);
    EXPECT_EQ (popup.getHeight(), 308);
    EXPECT_EQ (popup.removeSeparator.getBottom(), 16 + 168 + 1 + 40 + 1 + 40 + 1);
    EXPECT_TRUE (log.isEmpty());

    // The first press opens the confirmation and logs nothing; "transfer" comes from the confirm
    // button. Removal has no such step here and is reported at once.
    popup.buttonClicked (&popup.transferButton);
    popup.buttonClicked (&popup.confirmTransferButton);
    popup.buttonClicked (&popup.removeButton);
    EXPECT_EQ (log, (juce::StringArray { "transfer", "remove" }));
    EXPECT_TRUE (popup.transferButton.isVisible());
    EXPECT_FALSE (popup.confirmSection.isVisible());
}

TEST (SharingPage, RowsFromTheModelWithoutDuplicates)
{
    SharingInvitePage page ([] { return SharingInvitePage::Team { "team1", "Sound Team" }; });
    page.setSize (400, 400);
    ShareInfo share;
    share.setCollectionId ("c1");
    share.setTeamAccess (CollectionInfoFields::writer);

    // Has no level of its own, just a team level, so its row has to fall back to Editor.
    auto teamMember = member ("t1", 2, 0);
    teamMember.teamLevel = CollectionInfoFields::writer;
    // Entries with the same id and level are one row. The second "me" differs in type and the
    // second "u1" in description, and both are dropped; the third "u1" has level 2 and keeps its
    // own row.
    Permissions::Rows rows { member ("me", 0, 4, {}, true), member ("me", 1, 4), member ("u1", 1, 1, "first"), member ("u1", 1, 1, "other text"),
                             member ("u1", 1, 2), teamMember, teamMember };
    page.rebuild (share, rows);

    juce::StringArray individuals, team;
    for (auto* r : page.individuals)
        individuals.add (r->info.id + ":" + r->levelButton.getButtonText());
    for (auto* r : page.teamMembers)
        team.add (r->info.id + ":" + r->levelButton.getButtonText());
    EXPECT_EQ (individuals, (juce::StringArray { "me:Owner", "u1:Viewer", "u1:Editor" }));
    EXPECT_EQ (team, (juce::StringArray { "t1:Editor" })) << "a team member without a level shows the team access";
    // Counts the rows left after duplicates are dropped: teamMember is passed twice, yet the label
    // says 1.
    EXPECT_EQ (page.teamCountLabel.getText(), "1 People");
    EXPECT_EQ (page.teamDefaultButton.getButtonText(), "Editor");
    EXPECT_TRUE (page.teamSection.isVisible());
    EXPECT_EQ (page.individualsLabel.getText(), "Individuals with access:");

    // a reply without a collection id: no rows, nothing to change
    page.rebuild (ShareInfo(), rows);
    // The same rows are passed as before, so the missing collection id alone empties the page. The
    // rebuild must also clear the rows of the previous reply.
    EXPECT_TRUE (page.individuals.isEmpty());
    EXPECT_EQ (page.individualsLabel.getText(), "User does not have permission to manage this collection.");
    // The list type is spelled out because the pointers have different types, from which none
    // could be deduced.
    for (juce::Component* hidden : std::initializer_list<juce::Component*> { &page.inviteButton, &page.emailEditor, &page.propagateToggle, &page.teamSection })
        EXPECT_FALSE (hidden->isVisible());
    EXPECT_EQ (page.teamCountLabel.getText(), "0 People");
}

TEST (SharingPage, WithoutATeamTheIndividualsStartAtTheTop)
{
    SharingInvitePage page ([] { return SharingInvitePage::Team {}; });
    page.setSize (400, 400);
    ShareInfo share;
    share.setCollectionId ("c1");
    page.rebuild (share, { member ("u1", 1, 2) });
    EXPECT_FALSE (page.teamSection.isVisible());
    EXPECT_EQ (page.individualsLabel.getY(), 16);
    // The row starts 30 pixels below the label, 16 + 30 = 46, and runs from the left margin to the
    // page's right edge: 400 - 16 = 384.
    EXPECT_EQ (page.individuals[0]->getBounds(), juce::Rectangle<int> (16, 46, 384, 28));
}

TEST (SharingPage, InviteSendsOnlyAnAddress)
{
    SharingInvitePage page ([] { return SharingInvitePage::Team {}; });
    // A record with the right type and its initial properties but no server behind it, enough for
    // Permissions to work on.
    CollectionInfo empty { juce::ValueTree (CollectionInfoFields::collectionType) };
    empty.initialize();
    page.permissions = std::make_unique<Permissions> (nullptr, empty);

    // The whole share record is compared as text, so an added member or a changed property would
    // show up wherever it was made.
    const auto before = page.permissions->shareInfo.getTree().toXmlString();
    for (const auto* blank : { "", "   ", "\t\n" })
    {
        page.emailEditor.setText (blank);
        page.buttonClicked (&page.inviteButton);
        EXPECT_EQ (page.permissions->shareInfo.getTree().toXmlString(), before) << "nothing recorded for \"" << blank << "\"";
        EXPECT_EQ (page.emailEditor.getText(), blank) << "the field keeps its text";
    }
    page.emailEditor.setText ("mix@example.com");
    page.buttonClicked (&page.inviteButton);
    // The invited address is in the model as soon as the press returns, recorded as a user with
    // writer access without a level having been chosen.
    EXPECT_EQ (page.permissions->getSharePermissionLevelForUser ("mix@example.com", ShareInfoFields::user), CollectionInfoFields::writer);
}
