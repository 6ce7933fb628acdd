#include "image/image_file_handle.h"

#include <new>

#include "app/globals.h"

// Interim: reading and validating the image files is being written.
TImageFileHandle::TImageFileHandle() {}
TImageFileHandle::~TImageFileHandle() {
    DeleteImageHeaderList();
}
eReturnCodeTag TImageFileHandle::ReadValidateFwImageFileHeader(char**, int) {
    return RC_OPEN_INPUT_FILE_FAILED;
}
void TImageFileHandle::SetCurrImageHeader(int) {}
void TImageFileHandle::ClearCurrImageHeader() {}
eReturnCodeTag TImageFileHandle::CreateImageHeaderList(int) {
    return RC_OUT_OF_MEMORY;
}
void TImageFileHandle::ClearImageHeaderList() {}
eReturnCodeTag TImageFileHandle::DeleteImageHeaderList() {
    return RC_SUCCESS;
}
eReturnCodeTag TImageFileHandle::getFwVersionStrFromImageHeader(FILE*, char*) {
    return RC_INTERNAL_ERROR;
}
int ImageHandlerConstructor() {
    G_pImageFileHandle = new (std::nothrow) TImageFileHandle();
    return G_pImageFileHandle ? 0 : 1;
}
void ImageHandlerDestructor() {
    delete G_pImageFileHandle;
    G_pImageFileHandle = nullptr;
}
