#pragma once

#include <cstdio>

#include "image/image_header.h"
#include "output/return_codes.h"

/// The image files given with -i: their names, sizes and the BMC image's version string.
class TImageFileHandle {
  public:
    TImageFileHandle();
    ~TImageFileHandle();
    TImageFileHandle(const TImageFileHandle&) = delete;
    TImageFileHandle& operator=(const TImageFileHandle&) = delete;

    /// Reads the image files and builds the header list.
    eReturnCodeTag ReadValidateFwImageFileHeader(char** ppchFileNames, int iCount);
    sImageHeaderTag* GetImageHeaderList() { return m_psHeaderList; }
    int GetFwImageFileCount() const { return m_iCount; }
    void SetFwImageFileCount(int iCount) { m_iCount = iCount; }
    void SetCurrImageHeader(int iIndex);
    sImageHeaderTag* GetCurrImageHeader() { return m_psCurrHeader; }
    void ClearCurrImageHeader();
    eReturnCodeTag CreateImageHeaderList(int iCount);
    void ClearImageHeaderList();
    eReturnCodeTag DeleteImageHeaderList();
    /// Extracts the BMC image's firmware version string into pchOut (16 bytes).
    eReturnCodeTag getFwVersionStrFromImageHeader(FILE* pFile, char* pchOut);

  private:
    sImageHeaderTag* m_psHeaderList = nullptr;
    int m_iAllocated = 0;
    int m_iCount = 0;
    sImageHeaderTag* m_psCurrHeader = nullptr;
};

/// Creates G_pImageFileHandle; 0, or 1.
int ImageHandlerConstructor();
/// Destroys G_pImageFileHandle and clears it.
void ImageHandlerDestructor();
