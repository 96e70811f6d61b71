#pragma once

#include "SharingPermissionsPopup.h"
#include "SharingTarget.h"

#include <ColouredButton.h>
#include <ColouredLabel.h>
#include <Permissions.h>
#include <PopoutButton.h>
#include <RectangleContainer.h>

#include <functional>
#include <memory>

/** The content of the sharing dialog of one collection: invite by e-mail,
    the team's default level and its members, the individual members, the
    ownership hand-over and the "merge into child collections" switch. Every
    read and write goes through the permission model; after each accepted
    change the page asks the model again and rebuilds its rows. */
class SharingInvitePage : public juce::Component,
                          public juce::Button::Listener
{
public:
    /** The signed-in user's team: read when the page is built (the team row)
        and at every rebuild (whether the team section shows). */
    struct Team
    {
        juce::String id, name;
    };
    explicit SharingInvitePage (std::function<Team()> currentTeam = {});
    ~SharingInvitePage() override;

    void updatePermissions();
    void sendUpdateMessage();
    void showPermissions (bool canManage);
    void addIndividual (const PermissionsMemberInfo::MemberInfo& member);
    void addTeamMember (const PermissionsMemberInfo::MemberInfo& member);
    static bool isDuplicate (const juce::OwnedArray<SharingTarget>& rows, const PermissionsMemberInfo::MemberInfo& member);
    /** Rebuilds the rows from the model's reply. */
    void rebuild (const ShareInfo& share, const Permissions::Rows& rows);

    void buttonClicked (juce::Button*) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** The height the dialog around the page wants (388 to 572). */
    int getWantedDialogHeight() const;
    static juce::String teamDefaultText (int level);

    juce::ChangeBroadcaster sizeBroadcaster;
    ColouredButton inviteButton { "INVITE" };
    juce::TextEditor emailEditor;
    juce::Viewport membersViewport;
    juce::Component membersContent;
    ColouredLabel teamLabel { "Share with Team", 0x2000006 };
    ColouredLabel individualsLabel { "Individuals with access", 0x2000006 };
    juce::Component teamSection;
    ColouredButton teamDisclosureButton;
    std::unique_ptr<SharingTarget> teamTarget;
    juce::Component teamMembersSection;
    ColouredLabel teamCountLabel { {}, 0x2000006 };
    PopoutButton teamDefaultButton { "Team Default" };
    ColouredLabel teamDefaultLabel { "Team Default:", 0x2000006 };
    juce::ToggleButton propagateToggle { "Apply (merge) permissions to all child collections." };
    SharingPermissionsPopup permissionsPopup;
    RectangleContainer separator;
    juce::OwnedArray<SharingTarget> teamMembers;
    juce::OwnedArray<SharingTarget> individuals;
    CollectionInfo collection;
    std::unique_ptr<Permissions> permissions;

private:
    void openPopupFor (const PermissionsMemberInfo::MemberInfo& member);
    void showPopup();
    Permissions::Callback updateCallback();
    int contentHeight() const;

    std::function<Team()> currentTeam;
    std::shared_ptr<SharingInvitePage*> life;

    JUCE_DECLARE_NON_COPYABLE (SharingInvitePage)
};
