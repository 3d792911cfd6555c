#pragma once

#include <cstddef>
#include <vector>

#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"
#include "TZCRecords.h"

namespace sekvora {

namespace zipdetail {
class TExtractSink;
class TReaderAccess;
}  // namespace zipdetail

// The archive object: packs a list of files into a password-protected ZIP
// archive whose members are AES-encrypted (AE-1/AE-2, AES-256), and unpacks
// such an archive (AES-128/192/256, stored or deflated members) into ./temp.
// One object serves one operation; every failure raises Exception.
class TZCClass : public TVQKCryptBase {
public:
    // FilePath is the archive the reader opens and the initial Destination.
    TZCClass(const String& FilePath, const String& Pwd);
    ~TZCClass() override;

    const String& Password() const { return FPassword; }
    void SetPassword(const String& value) { FPassword = value; }

    TEncryptionType EncryptionType() const { return FEncryptionType; }
    void SetEncryptionType(TEncryptionType value) { FEncryptionType = value; }

    // Writer: the source paths, in member order. Reader: the member names found.
    TStringList& FileList() { return FFileList; }
    const TStringList& FileList() const { return FFileList; }
    void SetFileList(const TStringList& value) { FFileList = value; }

    // The archive the writer creates; "./vqkzipfile.zip" when empty.
    const String& Destination() const { return FDestination; }
    void SetDestination(const String& value) { FDestination = value; }

    // Writes Destination from the files of FileList. The archive appears
    // whole or not at all: an archive already at Destination is replaced
    // only once the new one has been written completely.
    void EncryptZipArchive();

    // Extracts every member of the archive given to the constructor into
    // ./temp and appends the member names to FileList.
    void DecryptZipArchive();

    // Kept for callers of the interface; it does nothing.
    void DecryptZipFile(const String& FilePath);

private:
    friend class zipdetail::TReaderAccess;

    void PrepareKeys();
    void DeriveKeys(const String& password, const TBytes& salt);
    void GetSaltAndVerifier(TBytes& salt, TBytes& verifier);
    void EncryptData(const TBytes& input, TBytes& output);
    void DecryptData(const TBytes& input, TBytes& output);
    void ComputeAuthCode(TBytes& code, const TBytes& data);

    // The reader, on the archive's bytes; the sink receives the members.
    void ReadArchive(const TBytes& archive, zipdetail::TExtractSink& sink);
    // Parses `count` central directory records from p, just after the first
    // signature, appending their names to FileList; stops early where the
    // next record's signature is missing.
    void ReadCentralDirectory(const TBytes& archive, std::size_t p, Cardinal count,
                              std::vector<TZCentralDirectoryHeader>& records);
    void ExtractMember(const TBytes& archive, std::size_t L, zipdetail::TExtractSink& sink);

    String FFilePath;
    String FPassword;
    TBytes FKey;
    TBytes FSalt;
    TEncryptionType FEncryptionType = TEncryptionType::etae2;
    TStringList FFileList;
    bool FZIPFile = false;
    String FDestination;
    TBytes FAuthSalt;
    TBytes FVerifCode;
};

}  // namespace sekvora
