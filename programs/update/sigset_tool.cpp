// kytray-sigset: makes and signs signature sets for the update mirror (publishing,
// not part of the program's directory).
//   kytray-sigset keygen SECRET_FILE        a new key pair; prints the public key
//   kytray-sigset pack DIR OUT.kysig        DIR holds VERSION and the signature files
//   kytray-sigset sign SET SECRET_FILE      writes SET.sig
//   kytray-sigset verify SET [PUBLIC_HEX]   against the product's key by default
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "programs/update/update_core.h"

namespace {

// A missing or unreadable file reads as an empty string, the same as an empty file.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns true only when the stream is still good after closing and chmod succeeds.
bool Write(const std::string& path, const std::string& data, mode_t mode) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    out.close();
    return out.good() && chmod(path.c_str(), mode) == 0;
}

// Each byte becomes two lowercase hex digits, so the bytes 0x0a, 0xff give "0aff".
std::string Hex(const unsigned char* p, std::size_t n) {
    std::string out;
    char buf[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

// An odd length is refused at once; "0aff" gives the two bytes 0x0a and 0xff.
bool FromHex(const std::string& hex, std::string* out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    out->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out->push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// Only trailing newlines, carriage returns and spaces are removed, which drops the newline that
// keygen writes.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // sodium_init must succeed before any key or signing call.
    if (sodium_init() < 0) {
        return 2;
    }
    // With no arguments, cmd is empty and falls through to the usage text.
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "keygen" && argc == 3) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        // The secret key is stored as hex with a newline, mode 0600; the public key goes only to
        // stdout.
        if (!Write(argv[2], Hex(sk, sizeof sk) + "\n", 0600)) {
            std::perror(argv[2]);
            return 2;
        }
        std::printf("%s\n", Hex(pk, sizeof pk).c_str());
        return 0;
    }
    if (cmd == "pack" && argc == 4) {
        kyupdate::SignatureSet set;
        // VERSION becomes the set's version, and every other entry in DIR becomes a file of the
        // set, in readdir order.
        set.version = Trim(Read(std::string(argv[2]) + "/VERSION"));
        if (DIR* d = opendir(argv[2])) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != ".." && name != "VERSION") {
                    set.files.push_back({name, Read(std::string(argv[2]) + "/" + name)});
                }
            }
            closedir(d);
        }
        std::string packed = kyupdate::PackSet(set), error;
        kyupdate::SignatureSet check;
        // The packed set is parsed back first, so a set that ParseSet rejects is never written.
        if (!kyupdate::ParseSet(packed, &check, &error)) {
            std::fprintf(stderr, "kytray-sigset: %s\n", error.c_str());
            return 2;
        }
        return Write(argv[3], packed, 0644) ? 0 : 2;
    }
    if (cmd == "sign" && argc == 4) {
        std::string secret;
        if (!FromHex(Trim(Read(argv[3])), &secret)) {
            std::fprintf(stderr, "kytray-sigset: unreadable secret key\n");
            return 2;
        }
        std::string sig = kyupdate::SignSet(Read(argv[2]), secret);
        // An empty signature counts as failure, and then no .sig file is written.
        return !sig.empty() && Write(std::string(argv[2]) + ".sig", sig, 0644) ? 0 : 2;
    }
    if (cmd == "verify" && (argc == 3 || argc == 4)) {
        kyupdate::PublicKey key = kyupdate::ProductKey();
        std::string raw;
        // A public key given on the command line must decode to exactly the size of the product
        // key.
        if (argc == 4 && (!FromHex(argv[3], &raw) || raw.size() != key.size())) {
            return 2;
        }
        if (argc == 4) {
            std::copy(raw.begin(), raw.end(), key.begin());
        }
        bool ok = kyupdate::VerifySet(Read(argv[2]), Read(std::string(argv[2]) + ".sig"), key);
        std::printf("%s\n", ok ? "verified" : "NOT verified");
        // A failed verification exits with 1, unlike the 2 used for bad input.
        return ok ? 0 : 1;
    }
    std::fputs(
        "usage: kytray-sigset keygen SECRET | pack DIR OUT | sign SET SECRET | verify SET "
        "[PUBLIC_HEX]\n",
        stderr);
    return 2;
}
