// Reading the Simple MAPI profile file.
#include "providers/simplemapi/mapi_profile.h"

#include <cstdio>
#include <cstdlib>

#include "platform/code_page.h"
#include "platform/file_safety.h"
#include "platform/file_util.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "providers/simplemapi/simple_mapi.h"

namespace mapi {

std::string ProfileFilePath() {
    const char* env = std::getenv("TETHER_MAPI_PROFILES");
    if (env != nullptr && *env != '\0') {
        return env;
    }
    return platform::JoinPath(platform::JoinPath(platform::PlatformHome(), "mapi"), "profiles.ini");
}

namespace {

bool IsTrue(const std::string& v) {
    return v == "1" || platform::CompareNoCaseMb(v, "yes") == 0 ||
           platform::CompareNoCaseMb(v, "true") == 0;
}

}  // namespace

std::vector<MapiProfile> LoadProfiles(const std::string& file) {
    std::vector<MapiProfile> result;
    std::string text;
    if (platform::ReadWholeFile(file, &text, 1 << 20) != 0) {
        return result;
    }
    platform::CProfile ini;
    ini.Parse(text);
    for (const std::string& section : ini.SectionNames()) {
        auto get = [&](const char* key) { return ini.GetValue(section, key).value_or(""); };
        MapiProfile p;
        p.name = section;
        p.store = get("Store");
        std::string transport = platform::LowerMb(get("Transport"));
        if (!transport.empty()) {
            p.transport = transport;
        }
        p.sent = get("Sent");
        if (p.sent.empty() && !p.store.empty()) {
            p.sent = platform::JoinPath(p.store, ".Sent");
        }
        p.smtpUrl = get("SmtpUrl");
        p.smtpUser = get("SmtpUser");
        p.smtpPassword = get("SmtpPassword");
        p.smtpStartTls = IsTrue(get("SmtpStartTls"));
        p.address = get("Address");
        p.displayName = get("DisplayName");
        p.addressBook = get("AddressBook");
        p.password = get("Password");
        p.nativeText = IsTrue(get("NativeText"));
        p.isDefault = IsTrue(get("Default"));
        result.push_back(std::move(p));
    }
    return result;
}

bool HoldsPassword(const MapiProfile& profile) {
    if (!profile.password.empty() || !profile.smtpPassword.empty()) {
        return true;
    }
    // "scheme://user:password@host/...": a ':' in the part before the '@' of the authority.
    const size_t start = profile.smtpUrl.find("://");
    if (start == std::string::npos) {
        return false;
    }
    const size_t end = profile.smtpUrl.find_first_of("/?#", start + 3);
    const std::string authority = profile.smtpUrl.substr(start + 3, end - (start + 3));
    const size_t at = authority.rfind('@');
    return at != std::string::npos && authority.find(':') < at;
}

int32_t ProtectProfileFile(const std::string& file, const std::vector<MapiProfile>& profiles,
                           std::string* warning) {
    warning->clear();
    platform::FileAccess access;
    if (platform::GetFileAccess(file, &access) != 0) {
        return SUCCESS_SUCCESS;  // a missing file holds nothing to protect
    }
    bool secret = false;
    for (const MapiProfile& p : profiles) {
        secret = secret || HoldsPassword(p);
    }
    // Others must not read a password, nor change where mail and passwords go.
    const uint32_t open = access.mode & (secret ? 077u : 022u);
    if (open == 0) {
        return SUCCESS_SUCCESS;
    }
    char modes[32];
    std::snprintf(modes, sizeof modes, "%04o", access.mode & ~open);
    const std::string why = secret && (open & 044) != 0
                                ? " holds a password and could be read by others"
                                : " could be changed by others";
    if (access.ownedByMe && platform::SetFileMode(file, access.mode & ~open) == 0) {
        *warning = "warning: " + file + why + "; its permissions are now " + modes +
                   " (change the password if others may have read it)";
        return SUCCESS_SUCCESS;
    }
    *warning = file + why + " and cannot be made private; logon refused";
    return MAPI_E_LOGIN_FAILURE;
}

std::optional<MapiProfile> FindProfile(const std::vector<MapiProfile>& profiles,
                                       const std::string& name) {
    if (!name.empty()) {
        for (const MapiProfile& p : profiles) {
            if (platform::CompareNoCaseMb(p.name, name) == 0) {
                return p;
            }
        }
        // An account name: callers that log on with the user's account rather than a
        // profile name (the thunked path) find the one profile with that own address.
        const MapiProfile* byAddress = nullptr;
        for (const MapiProfile& p : profiles) {
            if (!p.address.empty() && platform::CompareNoCaseMb(p.address, name) == 0) {
                if (byAddress != nullptr) {
                    return std::nullopt;
                }
                byAddress = &p;
            }
        }
        if (byAddress != nullptr) {
            return *byAddress;
        }
        return std::nullopt;
    }
    for (const MapiProfile& p : profiles) {
        if (p.isDefault) {
            return p;
        }
    }
    if (profiles.size() == 1) {
        return profiles.front();
    }
    return std::nullopt;
}

}  // namespace mapi
