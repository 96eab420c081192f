// Simple MAPI profiles: which store, transport, identity and address book a logon uses.
//
// File: PlatformHome()/mapi/profiles.ini (env TETHER_MAPI_PROFILES overrides the path).
// One section per profile, the section name being the profile name:
//   [Work]
//   Store=/home/me/Maildir          Maildir of the inbox (required)
//   Transport=maildir               "maildir" (default) or "smtp"
//   Sent=/home/me/Maildir/.Sent     Maildir receiving sent mail (default: Store/.Sent)
//   SmtpUrl=smtp://localhost:25     smtp:// or smtps:// URL (Transport=smtp)
//   SmtpUser= / SmtpPassword=       credentials, optional
//   SmtpStartTls=0                  1 requires STARTTLS on smtp://
//   Address=me@example.org          the user's own address (From of sent mail)
//   DisplayName=Me                  the user's own name
//   AddressBook=/home/me/.addrbook  address book file, optional
//   Password=                       when set, MAPILogon must be given this password
//   NativeText=0                    1: on code page 932, text keeps the message's own
//                                   Japanese encoding (ISO-2022-JP, UTF-8, Shift_JIS)
//   Default=1                       the profile used when MAPILogon names none
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mapi {

struct MapiProfile {
    std::string name;
    std::string store;
    std::string transport = "maildir";
    std::string sent;
    std::string smtpUrl;
    std::string smtpUser;
    std::string smtpPassword;
    bool smtpStartTls = false;
    std::string address;
    std::string displayName;
    std::string addressBook;
    std::string password;
    bool nativeText = false;
    bool isDefault = false;
};

// The profile file's path.
std::string ProfileFilePath();

// All profiles of the file, in file order; empty when the file is missing.
std::vector<MapiProfile> LoadProfiles(const std::string& file);

// True when the profile carries a secret: a logon password, an SMTP password, or a
// password inside the SMTP URL ("smtp://user:secret@host").
bool HoldsPassword(const MapiProfile& profile);

// Makes sure a profile file is not open to others, the way ssh treats its keys: a file
// holding a password that group or others may read, or any profile file that they may
// write, is repaired when it is the caller's own (group and other bits removed, and a
// warning in *warning), and refused otherwise. 0 when the file may be used (also when it
// is missing), MAPI_E_LOGIN_FAILURE when it is refused (*warning then says why).
[[nodiscard]] int32_t ProtectProfileFile(const std::string& file,
                                         const std::vector<MapiProfile>& profiles,
                                         std::string* warning);

// The profile named `name` (case-insensitive), else the only profile whose Address is
// `name` (an account name); when `name` is empty, the first profile marked Default=1, else
// the only profile when there is exactly one. nullopt when none.
std::optional<MapiProfile> FindProfile(const std::vector<MapiProfile>& profiles,
                                       const std::string& name);

}  // namespace mapi
