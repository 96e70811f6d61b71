/*
 * Shows who has access to one collection and sends the user's changes to the permission model,
 * building its rows from the model's replies rather than from the clicks. updatePermissions asks
 * the model and rebuild replaces the rows; a change hands updateCallback to the model, and that
 * callback leads through sendUpdateMessage back to updatePermissions. One popup serves both the
 * member rows and the team default, so its callbacks are replaced before each show. Replies may
 * arrive after the page is gone, so they hold only a weak reference to life. While permissions is
 * null, no request is made.
 */
#include "SharingInvitePage.h"

#include <Fonts.h>
#include <MarlAuth.h>
#include <Options.h>

namespace
{
// Asking does not create the auth instance. Without one the team has an empty id, which the page
// treats as having no team, so the team section stays hidden.
SharingInvitePage::Team signedInTeam()
{
    if (auto* auth = MarlAuth::getInstanceWithoutCreating())
    {
        const auto team = auth->getTeam();
        return { team.id, team.name };
    }
    return {};
}

// A new page holds an initialised record of the collection type instead of an invalid tree, so
// updatePermissions has a tree to copy from the start.
CollectionInfo emptyCollection()
{
    CollectionInfo record { juce::ValueTree (CollectionInfoFields::collectionType) };
    record.initialize();
    return record;
}
} // namespace

// An empty teamSource is replaced by signedInTeam, so currentTeam can be called without a check
// both here and in showPermissions.
SharingInvitePage::SharingInvitePage (std::function<Team()> teamSource)
    : collection (emptyCollection()), currentTeam (teamSource ? std::move (teamSource) : std::function<Team()> (signedInTeam)), life (std::make_shared<SharingInvitePage*> (this))
{
    inviteButton.setButtonType ("MessageDialog");
    inviteButton.overrideCornerRadius (ColouredButton::Both, 0);
    inviteButton.setToggleState (true, juce::dontSendNotification);
    inviteButton.setClickingTogglesState (false);
    addAndMakeVisible (inviteButton);

    emailEditor.setTextToShowWhenEmpty ("Invite by email", findColour (0x2000006));
    emailEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    emailEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    emailEditor.setIndents (10, 8);
    emailEditor.setPasswordCharacter (0);
    addAndMakeVisible (emailEditor);

    // Both scroll bars stay hidden, but the third argument still allows vertical scrolling, so
    // rows beyond the visible height can be reached.
    membersViewport.setScrollBarsShown (false, false, true, false);
    // The false keeps ownership with the page: membersContent is a plain member and must not be
    // deleted by the viewport.
    membersViewport.setViewedComponent (&membersContent, false);
    addAndMakeVisible (membersViewport);

    for (auto* label : { &teamLabel, &individualsLabel })
    {
        label->setFont (Fonts::baseRegular().withHeight (14.0f));
        membersContent.addAndMakeVisible (label);
    }

    const auto team = currentTeam();
    membersContent.addChildComponent (teamSection);
    teamSection.setVisible (team.id.isNotEmpty());

    teamDisclosureButton.overrideToggleStateIcons ("icons/Small_Arrow_Down_Icon.svg", "icons/Small_Arrow_Right_Icon.svg", {});
    teamDisclosureButton.overrideContentColour (0x2000006, ColouredButton::All);
    teamDisclosureButton.overrideBackgroundColour (0x2000042, ColouredButton::All);
    teamDisclosureButton.setButtonIconHeight (12, ColouredButton::All);
    teamDisclosureButton.setClickingTogglesState (true);
    teamSection.addAndMakeVisible (teamDisclosureButton);

    // Type 3 makes SharingTarget treat this row as the group: it gets no level button, and the
    // team's level is changed through teamDefaultButton instead. The id and name are those read at
    // construction; later rebuilds change only whether the section shows.
    PermissionsMemberInfo::MemberInfo teamRecord (team.id, team.name, (ShareInfoFields::PermissionType) 3, CollectionInfoFields::none,
                                                  CollectionInfoFields::none, {}, {}, false);
    teamTarget = std::make_unique<SharingTarget> (teamRecord);
    teamSection.addAndMakeVisible (*teamTarget);
    // Added hidden, to match a disclosure button that starts untoggled.
    teamSection.addChildComponent (teamMembersSection);

    teamCountLabel.setFont (juce::Font (14.0f));
    teamMembersSection.addAndMakeVisible (teamCountLabel);
    teamMembersSection.addAndMakeVisible (teamDefaultButton);
    // An attached label follows its button and sits to its left, so resized places only the
    // button.
    teamDefaultLabel.attachToComponent (&teamDefaultButton, true);

    // The stored option is loaded without a notification, since this is a display of the setting
    // and not a change to it.
    propagateToggle.setToggleState (Options::propagatePermissions(), juce::dontSendNotification);
    addAndMakeVisible (propagateToggle);

    separator.setBackgroundDefaultColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    membersContent.addAndMakeVisible (separator);

    // The list type is spelled out because the four buttons have different classes and would not
    // deduce to one pointer type.
    for (juce::Button* b : std::initializer_list<juce::Button*> { &inviteButton, &teamDisclosureButton, &teamDefaultButton, &propagateToggle })
        b->addListener (this);
}

// Clearing the pointer first turns pending callbacks into no-ops even while the members are still
// being destroyed, when a weak reference could still be locked.
SharingInvitePage::~SharingInvitePage()
{
    *life = nullptr;
    // membersContent is declared after the viewport and is therefore destroyed before it, so it is
    // detached while both still exist.
    membersViewport.setViewedComponent (nullptr, false);
}

// Level 0 reads "Deny" for the team default, where a member row shows "(none)"; the other levels
// share the row texts, for example 2 gives "Editor".
juce::String SharingInvitePage::teamDefaultText (int level)
{
    return level == 0 ? juce::String ("Deny") : SharingTarget::levelText (level);
}

// Both arguments of the reply are ignored: it only signals that a change was handled, and the rows
// come from a fresh query. The page is reached through the weak reference, so the callback may
// outlive it.
Permissions::Callback SharingInvitePage::updateCallback()
{
    std::weak_ptr<SharingInvitePage*> weak = life;
    return [weak] (ShareInfo, Permissions::Rows) {
        if (auto alive = weak.lock(); alive != nullptr && *alive != nullptr)
            (*alive)->sendUpdateMessage();
    };
}

void SharingInvitePage::updatePermissions()
{
    if (permissions == nullptr)
        return;
    std::weak_ptr<SharingInvitePage*> weak = life;
    // A ValueTree is a shared handle, so the request gets a deep copy and later edits to the
    // page's collection do not alter it.
    permissions->getCollectionPermissions (CollectionInfo (collection.getTree().createCopy()), [weak] (ShareInfo share, Permissions::Rows rows) {
        if (auto alive = weak.lock(); alive != nullptr && *alive != nullptr)
            (*alive)->rebuild (share, rows);
    });
}

// Posts the query to the message loop instead of running it inside the caller, so a model callback
// returns before the page asks again. The page may be deleted in between, hence the second check
// when the message runs.
void SharingInvitePage::sendUpdateMessage()
{
    std::weak_ptr<SharingInvitePage*> weak = life;
    juce::MessageManager::callAsync ([weak] {
        if (auto alive = weak.lock(); alive != nullptr && *alive != nullptr)
            (*alive)->updatePermissions();
    });
}

void SharingInvitePage::rebuild (const ShareInfo& share, const Permissions::Rows& rows)
{
    // Clearing deletes the row components, which also takes them out of their parents. The lambdas
    // stored in those rows go too, so nothing may keep a reference into them.
    teamMembers.clear();
    individuals.clear();
    // A reply without a collection id is taken as a refusal: no rows are added and the management
    // controls are hidden.
    if (share.collectionId().isEmpty())
    {
        showPermissions (false);
    }
    else
    {
        showPermissions (true);
        const auto text = teamDefaultText (share.getTeamAccess());
        if (teamDefaultButton.getButtonText() != text)
        {
            teamDefaultButton.setButtonText (text);
            teamDefaultButton.repaint();
        }
        for (const auto& member : rows)
        {
            member.printUser();
            // Type 2 goes to the team list and other types to the individuals. Each list is
            // checked only against itself, and the first of several equal records wins.
            if ((int) member.type == 2)
            {
                if (! isDuplicate (teamMembers, member))
                    addTeamMember (member);
            }
            else if (! isDuplicate (individuals, member))
                addIndividual (member);
        }
    }
    // Set again here because addTeamMember does not run for an empty list, which has to read "0
    // People".
    teamCountLabel.setText (juce::String (teamMembers.size()) + " People", juce::dontSendNotification);
    // New rows have no bounds yet, and the page's own size has not changed, so the layout is run
    // by hand.
    resized();
}

void SharingInvitePage::showPermissions (bool canManage)
{
    individualsLabel.setText (canManage ? "Individuals with access:" : "User does not have permission to manage this collection.",
                              juce::dontSendNotification);
    inviteButton.setVisible (canManage);
    emailEditor.setVisible (canManage);
    propagateToggle.setVisible (canManage);
    // The team is asked for again on each call, so signing in or out shows up at the next rebuild.
    const bool team = canManage && currentTeam().id.isNotEmpty();
    teamSection.setVisible (team);
    teamLabel.setVisible (team);
    // This label stays visible in both cases because it carries the refusal message when the user
    // cannot manage the collection.
    individualsLabel.setVisible (true);
}

// Records are equal only if id, name, email and level all match, so the same person with two
// levels gets two rows. The type test is one-sided: an existing row of type 0 matches a new member
// of any type, but an existing row of type 1 does not match a new member of type 0.
bool SharingInvitePage::isDuplicate (const juce::OwnedArray<SharingTarget>& rows, const PermissionsMemberInfo::MemberInfo& member)
{
    for (auto* row : rows)
    {
        const auto& i = row->info;
        if (i.id == member.id && i.name == member.name && i.email == member.email && i.level == member.level
            && ((int) i.type == 0 || i.type == member.type))
            return true;
    }
    return false;
}

void SharingInvitePage::addTeamMember (const PermissionsMemberInfo::MemberInfo& member)
{
    auto* row = teamMembers.add (new SharingTarget (member));
    // The member's own level wins, then a positive team level, then none. With no own level and a
    // team level of 2 the button shows "Editor". Only the display changes: row->info keeps the
    // original level, which is what isDuplicate compares.
    const auto level = member.level != CollectionInfoFields::none ? member.level
                       : (int) member.teamLevel > 0               ? member.teamLevel
                                                                  : CollectionInfoFields::none;
    row->setPermissionLevel (level);
    // The member is captured by value because the list it came from belongs to the reply and may
    // be gone by the time of the click.
    row->onChangePermissions = [this, member] { openPopupFor (member); };
    teamMembersSection.addAndMakeVisible (row);
    teamCountLabel.setText (juce::String (teamMembers.size()) + " People", juce::dontSendNotification);
}

void SharingInvitePage::addIndividual (const PermissionsMemberInfo::MemberInfo& member)
{
    auto* row = individuals.add (new SharingTarget (member));
    row->setPermissionLevel (member.level);
    row->onChangePermissions = [this, member] { openPopupFor (member); };
    membersContent.addAndMakeVisible (row);
}

void SharingInvitePage::openPopupFor (const PermissionsMemberInfo::MemberInfo& member)
{
    // id and kind are copied because the member reference points into a row's lambda, which the
    // next rebuild deletes, while the popup keeps these callbacks until they are replaced.
    const auto id = member.id;
    const auto kind = member.type;
    permissionsPopup.onTransferOwnership = [this, id] {
        if (permissions != nullptr)
            permissions->transferOwnerShip (id, updateCallback());
    };
    permissionsPopup.onRemoveAccess = [this, id, kind] {
        if (permissions != nullptr)
            permissions->removePermissions (id, kind, updateCallback());
    };
    permissionsPopup.onChangePermissions = [this, id, kind] (CollectionInfoFields::AccessPermission level) {
        if (permissions != nullptr)
            permissions->changePermissions (id, kind, level, updateCallback());
    };
    // The box is ticked without a notification; otherwise opening the popup would reach its
    // buttonClicked and send the current level as a change.
    switch ((int) member.level)
    {
        case 3: permissionsPopup.adminCheckbox.setToggleState (true, juce::dontSendNotification); break;
        case 2: permissionsPopup.editorCheckbox.setToggleState (true, juce::dontSendNotification); break;
        case 1: permissionsPopup.viewerCheckbox.setToggleState (true, juce::dontSendNotification); break;
        default: break;
    }
    // The popup is shared, and the team default hides this button, so a member has to bring it
    // back.
    permissionsPopup.transferButton.setVisible (true);
    showPopup();
}

void SharingInvitePage::showPopup()
{
    permissionsPopup.presenter.showTopLevel (&permissionsPopup, SharingPermissionsPopup::width, SharingPermissionsPopup::height, true);
    // Changing a button's visibility does not trigger a layout, and neither does an unchanged
    // size, so the popup is laid out explicitly.
    permissionsPopup.resized();
}

void SharingInvitePage::buttonClicked (juce::Button* button)
{
    if (button == &inviteButton)
    {
        // An empty or blank address would ask the service to share with
        // nobody: nothing is sent.
        const auto address = emailEditor.getText();
        if (address.trim().isEmpty() || permissions == nullptr)
            return;
        // The invited address gets the level the popup offers as Editor. Only the second call
        // carries the callback, so it comes last and leads to the refresh.
        permissions->setPermission (address, CollectionInfoFields::writer, ShareInfoFields::user, false);
        permissions->setCollectionPermissions (updateCallback());
    }
    else if (button == &teamDefaultButton)
    {
        // The popup still holds the callbacks of the member shown last, so the transfer action is
        // replaced by an empty one here.
        permissionsPopup.onTransferOwnership = [] {};
        permissionsPopup.onRemoveAccess = [this] {
            if (permissions == nullptr)
                return;
            // Removing access for the team means setting its default level to none; the individual
            // team members are not touched by this call.
            permissions->setTeamAccess (CollectionInfoFields::none);
            permissions->setCollectionPermissions (updateCallback());
        };
        permissionsPopup.onChangePermissions = [this] (CollectionInfoFields::AccessPermission level) {
            if (permissions == nullptr)
                return;
            permissions->setTeamAccess (level);
            permissions->setCollectionPermissions (updateCallback());
        };
        if (permissions != nullptr)
            switch (permissions->shareInfo.getTeamAccess())
            {
                case 3: permissionsPopup.adminCheckbox.setToggleState (true, juce::dontSendNotification); break;
                case 2: permissionsPopup.editorCheckbox.setToggleState (true, juce::dontSendNotification); break;
                case 1: permissionsPopup.viewerCheckbox.setToggleState (true, juce::dontSendNotification); break;
                default: break;
            }
        permissionsPopup.transferButton.setVisible (false);
        showPopup();
    }
    else if (button == &teamDisclosureButton)
    {
        // The button has already toggled when this runs. Visibility is set before the message and
        // the layout because contentHeight depends on it.
        teamMembersSection.setVisible (teamDisclosureButton.getToggleState());
        sizeBroadcaster.sendChangeMessage();
        resized();
    }
    else if (button == &propagateToggle)
    {
        Options::getInstance()->writeBoolOption (Options::optionPropagatePermissions, propagateToggle.getToggleState());
    }
}

// A closed team section takes 58 + 24 + 1 = 83, up to and including the separator; an open one
// adds 32 plus 44 per member. With 3 team members shown and 2 individuals this gives 115 + 132 +
// 56 + 88 = 391.
int SharingInvitePage::contentHeight() const
{
    int s = 0;
    if (teamSection.isVisible())
        s = teamMembersSection.isVisible() ? 115 + 44 * teamMembers.size() : 83;
    return s + 56 + 44 * individuals.size();
}

int SharingInvitePage::getWantedDialogHeight() const
{
    // The 90 is the fixed part of resized: 12 + 32 + 16 above the viewport and 12 + 18 below it. A
    // content height of 391 gives 481 + 78 = 559; content above 404 hits the upper limit and has
    // to scroll.
    return juce::jlimit (310, 494, contentHeight() + 90) + 78;
}

void SharingInvitePage::resized()
{
    const int w = getWidth();
    auto area = getLocalBounds();
    const auto cut = [] (juce::Rectangle<int>& r, int h) { return r.removeFromTop (juce::jmin (h, r.getHeight())); };
    cut (area, 12);
    auto row = cut (area, 32);
    inviteButton.setBounds (row.getRight() - 60, row.getY(), 60, row.getHeight());
    emailEditor.setBounds (0, row.getY(), juce::jmax (0, w - 56), row.getHeight());
    cut (area, 16);
    // The bottom switch and its gap are taken before the viewport, which receives whatever height
    // is left.
    propagateToggle.setBounds (area.removeFromBottom (juce::jmin (18, area.getHeight())));
    area.removeFromBottom (juce::jmin (12, area.getHeight()));
    membersViewport.setBounds (area);

    // Repeats the team part of contentHeight, so a changed row height or gap must be changed in
    // both places.
    const int s = teamSection.isVisible() ? (teamMembersSection.isVisible() ? 115 + 44 * teamMembers.size() : 83) : 0;
    membersContent.setSize (w, contentHeight());

    int below = 0;
    if (teamSection.isVisible())
    {
        teamSection.setBounds (0, 0, w, s);
        teamLabel.setBounds (0, 0, w, 18);
        teamDisclosureButton.setBounds (0, 30 + 10, 8, 8);
        teamTarget->setBounds (16, 30, juce::jmax (0, w - 40), 28);
        below = 58;
        if (teamMembersSection.isVisible())
        {
            const int rows = teamMembers.size();
            teamMembersSection.setBounds (0, 58, w, 32 + 44 * rows);
            const int l = w;
            teamDefaultButton.setBounds (l - 54, 18, 54, 12);
            teamCountLabel.setBounds (16, 18, juce::jmax (0, l - 54 - 16), 12);
            for (int i = 0; i < rows; ++i)
                teamMembers[i]->setBounds (16, 48 + i * 44, juce::jmax (0, l - 16), 28);
            below = 58 + 32 + 44 * rows;
        }
        // With 3 members shown, below is 222 and the line sits at 246, the last pixel row of a
        // section 247 high.
        separator.setBounds (0, below + 24, w, 1);
    }
    separator.setVisible (teamSection.isVisible());

    const int top = teamSection.isVisible() ? s + 16 : 16;
    individualsLabel.setBounds (0, top, w, 18);
    for (int i = 0; i < individuals.size(); ++i)
        individuals[i]->setBounds (16, top + 18 + 12 + i * 44, juce::jmax (0, w - 16), 28);
}

// The popup is not added as a child of this page, so it does not inherit the look and feel and has
// to be given it.
void SharingInvitePage::lookAndFeelChanged()
{
    permissionsPopup.setLookAndFeel (&getLookAndFeel());
}
