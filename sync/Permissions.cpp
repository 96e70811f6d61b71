/*
 * Keeps a working copy of a sharing record in shareInfo, which the edits, the requests and the
 * display rows share. Edits touch only that copy until a request sends it; a successful send puts
 * the server's answer in its place and writes it into the collection's tree, while a fetch
 * replaces the copy alone. Each request holds a weak reference to a small token instead of the
 * object, and its reply first asks that token whether the object still exists. The signed-in user
 * and team are looked up afresh at each use, so rows follow a change of account.
 */
#include "Permissions.h"

#include <HoltApiClient.h>
#include <MarlAuth.h>
#include <MarlLogger.h>
#include <Options.h>

namespace F = CollectionInfoFields;
using Kind = ShareInfoFields::PermissionType;
using PermissionsMemberInfo::MemberInfo;

namespace
{
Auth::User currentUser()
{
    // Asks for the existing instance only, so drawing rows or tests without a sign-in never create
    // the singleton; the empty user then falls through the fallbacks below as empty text.
    if (auto* auth = MarlAuth::getInstanceWithoutCreating())
        return auth->getUser();
    return {};
}

Auth::Team currentTeam()
{
    if (auto* auth = MarlAuth::getInstanceWithoutCreating())
        return auth->getTeam();
    return {};
}

juce::String ownId (const Auth::User& user)
{
    return user.id.isNotEmpty() ? user.id : user.email;
}

juce::String displayName (const Auth::User& user)
{
    return user.displayName.isNotEmpty() ? user.displayName : user.humanName;
}

juce::String userDesc (const Auth::User& user, const Auth::Team& team, const juce::String& id)
{
    // A juce::Identifier must not be empty, so an empty id is looked up as "-". Team members are
    // described by the team's name, the user by their own name, and anyone else gets no
    // description.
    if (team.members.contains (juce::Identifier (id.isNotEmpty() ? id : juce::String ("-"))))
        return team.name;
    return id == user.id ? displayName (user) : juce::String();
}

// Both records are passed by value, yet the writes reach the collection because copies refer to
// the same tree. The isShared flag is not carried over here, so the caller sets it separately.
void copySharing (CollectionInfo from, CollectionInfo to)
{
    for (auto kind : { ShareInfoFields::user, ShareInfoFields::team })
    {
        to.setReaders (from.getPermissions (F::reader, kind), kind);
        to.setWriters (from.getPermissions (F::writer, kind), kind);
        to.setAdmins (from.getPermissions (F::admin, kind), kind);
    }
    to.setTeamAccess ((F::AccessPermission) from.getTeamAccess());
}
} // namespace

//==============================================================================
MemberInfo::MemberInfo (juce::String i, juce::String n, Kind t, F::AccessPermission l, F::AccessPermission tl, juce::String e, juce::String d, bool current)
    : group ((int) t == 3), isCurrentUser (current), id (i), name (n), email (e), desc (d), level (l), teamLevel (tl), type (t)
{
    // Runs in the body because getInitials() reads name, which the initialiser list has set by
    // then.
    initials = getInitials();
    if (id.isNotEmpty())
        printUser();
}

// Splits at each single whitespace character, so a trailing space leaves an empty last word: "blue
// sky " gives "blue", "sky", "" and thus "B". With one word, first and last are the same, and
// "sky" gives "SS".
juce::String MemberInfo::getInitials() const
{
    if (name.isEmpty())
        return {};
    juce::StringArray tokens;
    juce::String current;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
        {
            tokens.add (current);
            current = {};
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }
    tokens.add (current);
    // Latin-1 letters by hand: the C library's upper case knows only ASCII
    // outside a UTF-8 locale.
    auto upper = [] (const juce::String& s) {
        juce::String out;
        for (auto p = s.getCharPointer(); ! p.isEmpty();)
        {
            auto c = p.getAndAdvance();
            // Lower and upper case lie 0x20 apart in this range: 0xe9 (é) becomes 0xc9 (É). 0xf7
            // is the division sign and has no upper case.
            if ((c >= 0xe0 && c <= 0xfe && c != 0xf7))
                c -= 0x20;
            out += juce::String::charToString (juce::CharacterFunctions::toUpperCase (c));
        }
        return out;
    };
    return upper (tokens[0].substring (0, 1) + tokens[tokens.size() - 1].substring (0, 1));
}

void MemberInfo::printUser() const
{
    MarlLogger::getInstance().logDebug ({}, "MemberInfo:printUser: id: " + id + " name: " + name + " email: " + email + " desc: " + desc
                                                + " initials: " + initials + " level " + juce::String ((int) level) + " type: "
                                                + juce::String ((int) type) + " group: " + (group ? "1" : "0"));
}

//==============================================================================
Permissions::Permissions (HoltApiClient* client, CollectionInfo collection)
    : apiClient (client), life (std::make_shared<Permissions*> (this))
{
    // Gives the member a tree at once, so it can be read and printed even when no collection was
    // passed in.
    collectionInfo.initialize();
    if (collection.isValid() && collection.id().isNotEmpty())
        getCollectionPermissions (collection, nullptr);
}

// Clears the pointer inside the token, so a reply that still gets hold of the token finds null and
// leaves.
Permissions::~Permissions()
{
    *life = nullptr;
}

void Permissions::getCollectionPermissions (CollectionInfo collection, Callback callback)
{
    collectionInfo = collection;
    if (collection.id().isEmpty() || apiClient == nullptr)
    {
        // With nothing to ask for, the callback runs before this call returns; callers must not
        // count on it coming later.
        if (callback)
            callback (ShareInfo(), getMemberInfo());
        return;
    }
    std::weak_ptr<Permissions*> weak = life;
    apiClient->getCollectionPermissions (collection, [weak, callback] (ShareInfo reply, HoltApiClient::ResponseStatus status) {
        auto l = weak.lock();
        if (l == nullptr || *l == nullptr)
            return;
        auto* self = *l;
        if (status == HOLT::APIClient::Success)
            self->shareInfo = reply;
        // The callback runs on failure too, with an empty record, but the rows are still built
        // from the record held before the request.
        if (callback)
            callback (status == HOLT::APIClient::Success ? reply : ShareInfo(), self->getMemberInfo());
    });
}

void Permissions::applyReply (ShareInfo reply, const Callback& callback)
{
    shareInfo = reply;
    // The tree is written before the callback runs, so the callback already finds the confirmed
    // sharing there. No listener is left out: views of the collection need to hear this change.
    updateCollectionInfo (collectionInfo, shareInfo, nullptr);
    if (callback)
        callback (shareInfo, getMemberInfo());
}

// Sends the whole working copy, not a single edit. The callback runs only on success; after a
// failure the copy keeps its unsent edits.
void Permissions::setCollectionPermissions (Callback callback)
{
    if (apiClient == nullptr)
        return;
    std::weak_ptr<Permissions*> weak = life;
    apiClient->setCollectionPermissions (shareInfo, [weak, callback] (CollectionInfo, ShareInfo reply, HoltApiClient::ResponseStatus status) {
        auto l = weak.lock();
        if (l == nullptr || *l == nullptr || status != HOLT::APIClient::Success)
            return;
        (*l)->applyReply (reply, callback);
    });
}

void Permissions::transferOwnerShip (juce::String newOwnerId, Callback callback)
{
    const auto me = ownId (currentUser());
    // The order matters: the user's old entries of both kinds are cleared first, then the admin
    // entry is made. Clearing afterwards would take the new admin entry away again.
    shareInfo.setPermission (me, F::none, ShareInfoFields::both);
    shareInfo.setPermission (me, F::admin, (Kind) 0);
    shareInfo.setPermission (newOwnerId, F::owner, ShareInfoFields::both);
    shareInfo.setOverwrite (true);
    printPermissions ("|| TRANSFEROWNERSHIP: to: " + newOwnerId + " type: 4");
    if (apiClient == nullptr)
        return;
    std::weak_ptr<Permissions*> weak = life;
    apiClient->setCollectionOwner (shareInfo, [weak, callback] (ShareInfo reply, HoltApiClient::ResponseStatus status) {
        auto l = weak.lock();
        if (l == nullptr || *l == nullptr || status != HOLT::APIClient::Success)
            return;
        (*l)->applyReply (reply, callback);
    });
}

void Permissions::setPermission (juce::String memberId, F::AccessPermission level, Kind kind, bool overwrite)
{
    // A record that is unshared or has no owner first gets the current user's own entry. Their
    // level is read before the other member goes in, while the record still shows its state before
    // this edit.
    if (! shareInfo.isShared() || shareInfo.getOwner().isEmpty())
    {
        const auto own = getCurrentUserInfo();
        shareInfo.setPermission (own.id, own.level, (Kind) 0);
    }
    shareInfo.setOverwrite (overwrite);
    shareInfo.setPermission (memberId, level, kind);
    printPermissions ("|| SETPERMISSION: for: " + memberId + " type: " + juce::String ((int) kind) + " level: " + juce::String ((int) level));
}

// Changes the working copy only; setCollectionPermissions() has to follow for the server to learn
// of it.
void Permissions::setTeamAccess (F::AccessPermission level)
{
    // The server decides whether the user may claim ownership this way.
    const auto me = ownId (currentUser());
    if (getSharePermissionLevelForUser (me, ShareInfoFields::team) == F::none)
        setPermission (me, F::owner, ShareInfoFields::team, false);
    shareInfo.setTeamAccess (level);
}

void Permissions::changePermissions (juce::String memberId, Kind kind, F::AccessPermission level, Callback callback)
{
    setPermission (memberId, level, kind, true);
    setCollectionPermissions (callback);
}

void Permissions::removePermissions (juce::String memberId, Kind kind, Callback callback)
{
    setPermission (memberId, F::none, kind, true);
    setCollectionPermissions (callback);
}

F::AccessPermission Permissions::getSharePermissionLevelForUser (const juce::String& id, Kind kind) const
{
    // The owner is matched before the lists and whatever the kind, so an owner asked about as a
    // team member is still the owner. The test for an empty id keeps a signed-out user from
    // matching a record without an owner.
    if (id.isNotEmpty() && id == shareInfo.getOwner())
        return F::owner;
    // Strongest level first, so an id found in several lists gets the highest. The comparison is
    // case-sensitive: "READER-1" does not match "reader-1" and yields none.
    for (auto level : { F::admin, F::writer, F::reader })
        if (shareInfo.getPermissions (level, kind).contains (id))
            return level;
    return F::none;
}

MemberInfo Permissions::getCurrentUserInfo() const
{
    const auto user = currentUser();
    const auto team = currentTeam();
    const auto id = ownId (user);
    const auto name = displayName (user);
    const auto desc = team.name.isNotEmpty() ? team.name : name;
    // A user missing from the member list takes the level from the record's own "access" value: 4
    // there makes them the owner, and a missing value counts as 0, none.
    const auto level = shareInfo.getMembers().contains (juce::Identifier (id.isNotEmpty() ? id : juce::String ("-")))
                           ? getSharePermissionLevelForUser (id, ShareInfoFields::user)
                           : (F::AccessPermission) (int) ShareInfo (shareInfo).getTree().getProperty ("access", 0);
    return MemberInfo (id, name, (Kind) 0, level, (F::AccessPermission) shareInfo.getTeamAccess(), user.email, desc, true);
}

// The kind argument is ignored. Members come first, then the whole team, so someone in both gets
// two rows, one of each kind: three members and a team of two make five rows.
Permissions::Rows Permissions::getMemberInfo (Kind) const
{
    const auto user = currentUser();
    const auto team = currentTeam();
    const auto members = shareInfo.getMembers();
    Rows rows;
    if (! shareInfo.isShared())
        rows.add (getCurrentUserInfo());

    for (const auto& member : members)
    {
        const auto id = member.name.toString();
        const bool me = id == user.id;
        rows.add (MemberInfo (id, member.value.toString(), ShareInfoFields::user, getSharePermissionLevelForUser (id, ShareInfoFields::user), F::none,
                              me ? user.email : juce::String(), userDesc (user, team, id), me));
    }
    for (const auto& member : team.members)
    {
        const auto id = member.name.toString();
        const bool me = id == user.id;
        // Team members who are not in the record's member list are still shown, at level none, so
        // that they can be given access from the list.
        const auto level = members.contains (member.name) ? getSharePermissionLevelForUser (id, ShareInfoFields::team) : F::none;
        rows.add (MemberInfo (id, member.value.toString(), ShareInfoFields::team, level, (F::AccessPermission) shareInfo.getTeamAccess(),
                              me ? user.email : juce::String(), team.name, me));
    }
    return rows;
}

void Permissions::updateCollectionInfo (CollectionInfo collection, ShareInfo share, juce::ValueTree::Listener* listener)
{
    if (! collection.isValid())
        return;
    for (auto kind : { ShareInfoFields::user, ShareInfoFields::team })
    {
        collection.setReaders (share.getPermissions (F::reader, kind), kind);
        collection.setWriters (share.getPermissions (F::writer, kind), kind);
        collection.setAdmins (share.getPermissions (F::admin, kind), kind);
    }
    collection.setTeamAccess ((F::AccessPermission) share.getTeamAccess());

    auto tree = collection.getTree();
    const juce::Identifier sharedKey (F::isSharedProperty);
    // Worked out before the write, since afterwards old and new value are equal. A missing
    // property counts as changed, because adding it notifies listeners even when the value is
    // false.
    const bool changed = (bool) tree.getProperty (sharedKey, false) != share.isShared() || ! tree.hasProperty (sharedKey);
    if (listener != nullptr)
        tree.setPropertyExcludingListener (listener, sharedKey, share.isShared(), nullptr);
    else
        tree.setProperty (sharedKey, share.isShared(), nullptr);
    // Setting a property to the value it already has notifies nobody. When a reader is added to a
    // collection that is already shared, the flag stays true, so the message is sent by hand to
    // make views reload the lists.
    if (listener == nullptr && ! changed)
        tree.sendPropertyChangeMessage (sharedKey);

    if (! Options::propagatePermissions())
        return;
    // Walks the tree with a stack of its own instead of recursion. A node is pushed only after it
    // has received its parent's sharing, so copying from the direct parent carries the top's
    // values down to every level.
    juce::Array<juce::ValueTree> stack { tree };
    while (! stack.isEmpty())
    {
        auto node = stack.removeAndReturn (stack.size() - 1);
        for (auto child : node)
        {
            CollectionInfo c (child);
            copySharing (CollectionInfo (node), c);
            c.setIsShared ((bool) node.getProperty (sharedKey, false));
            if (listener == nullptr)
                child.sendPropertyChangeMessage (sharedKey);
            stack.add (child);
        }
    }
}

juce::String Permissions::printPermissions (const juce::String& header, bool) const
{
    juce::String text ("// ========== PERMISSIONS ==========");
    if (header.isNotEmpty())
        text << "\n"
             << header;
    text << "\n|| COLLECTION: " << collectionInfo.name() << " access: " << juce::String (collectionInfo.access()) << " id: " << collectionInfo.id();
    text << "\n||" << juce::JSON::toString (shareInfo.toJson (true));
    text << "\n\\\\ ========== SNOISSIMREP ==========\n";
    MarlLogger::getInstance().logDebug ({}, text);
    return text;
}
