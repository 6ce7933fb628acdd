#pragma once

#include <cstdio>

#include "image/image_header.h"
#include "output/return_codes.h"

/// The image files given with -i: their names, sizes and the BMC image's version string.
class TImageFileHandle {
  public:
    /// No list and no current record.
    TImageFileHandle();
    ~TImageFileHandle();
    TImageFileHandle(const TImageFileHandle&) = delete;
    TImageFileHandle& operator=(const TImageFileHandle&) = delete;

    /// Reads the image files and builds the header list; the version string is read for
    /// the BMC firmware entity only. Each valid record holds its file open (pFile) until the
    /// record is cleared or the list released; a name that is no regular file is "Error in file".
    eReturnCodeTag ReadValidateFwImageFileHeader(char** ppchFileNames, int iCount, int iEntity);
    /// The first record of the list, or null.
    sImageHeaderTag* GetImageHeaderList() { return m_psHeaderList; }
    /// The count of valid records, which stand at the front of the list.
    int GetFwImageFileCount() const { return m_iCount; }
    /// Sets the count of valid records.
    void SetFwImageFileCount(int iCount) { m_iCount = iCount; }
    /// Makes record iIndex current; an index outside the list is ignored.
    void SetCurrImageHeader(int iIndex);
    /// The current record, or null.
    sImageHeaderTag* GetCurrImageHeader() { return m_psCurrHeader; }
    /// Zeroes the current record.
    void ClearCurrImageHeader();
    /// A list of iCount zeroed records in place of any earlier one; 0, or 3.
    eReturnCodeTag CreateImageHeaderList(int iCount);
    /// Zeroes the valid records, leaving the last one current.
    void ClearImageHeaderList();
    /// Releases the list; always 0.
    eReturnCodeTag DeleteImageHeaderList();
    /// Extracts the BMC image's firmware version string into pchOut (16 bytes).
    eReturnCodeTag getFwVersionStrFromImageHeader(FILE* pFile, char* pchOut);

  private:
    sImageHeaderTag* m_psHeaderList = nullptr;
    int m_iAllocated = 0;
    int m_iCount = 0;
    sImageHeaderTag* m_psCurrHeader = nullptr;
};

/// The image handler; null before ImageHandlerConstructor and after ImageHandlerDestructor.
extern TImageFileHandle* G_pImageFileHandle;

/// Creates G_pImageFileHandle; 0, or 1.
int ImageHandlerConstructor();
/// Destroys G_pImageFileHandle and clears it.
void ImageHandlerDestructor();
