#pragma once

#include <Permissions.h>
#include <PopoutButton.h>

#include <functional>
#include <memory>

/** One member row of the sharing page: an avatar with the member's initials
    (a team icon for the team as a whole), the name with an optional second
    line, and a button with the member's level that opens the permission
    popup. It keeps its own copy of the member record. */
class SharingTarget : public juce::Component,
                      public juce::Button::Listener
{
public:
    explicit SharingTarget (const PermissionsMemberInfo::MemberInfo& member);
    ~SharingTarget() override;

    /** The text a member row's button shows for a level. */
    static juce::String levelText (int level);

    void setPermissionLevel (CollectionInfoFields::AccessPermission level);
    void buttonClicked (juce::Button*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    std::function<void()> onChangePermissions = [] {};
    bool isGroup = false;
    PermissionsMemberInfo::MemberInfo info;
    CollectionInfoFields::AccessPermission permissionLevel = CollectionInfoFields::none;
    std::unique_ptr<juce::Drawable> teamIcon;
    PopoutButton levelButton { "Viewer" };

private:
    JUCE_DECLARE_NON_COPYABLE (SharingTarget)
};
