// Image receiver stand-in: images sent into a receiver's surface wait in
// its queue (up to its capacity; later ones are dropped) until read.
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "image_receiver_host.h"
#include "multimedia/image_framework/image/image_receiver_native.h"

struct OH_NativeBuffer {
    OH_NativeBuffer_Config config = {};
    std::vector<uint8_t> bytes;
};

// One queued picture. The component type and buffer handed out by the getters point into it and
// live until OH_ImageNative_Release.
struct OH_ImageNative {
    uint32_t componentType = 0;
    OH_NativeBuffer buffer;
};

struct OH_ImageReceiverOptions {
    Image_Size size = {0, 0};
    // Zero until set, and Create refuses it, so SetCapacity has to come first.
    int32_t capacity = 0;
};

struct OH_ImageReceiverNative {
    uint64_t surfaceId = 0;
    OH_ImageReceiverOptions options;
    // Guards the callback and the queue. The id and options do not change once Create has
    // returned.
    std::mutex mutex;
    OH_ImageReceiver_OnCallback callback = nullptr;
    std::deque<std::unique_ptr<OH_ImageNative>> images;
};

namespace {

// Needs more than 32 bits: cut to 32 it would read 3705032705, which matches no receiver.
constexpr uint64_t kFirstSurfaceId = 8000000001ull;

// Owns the receivers and maps surface ids to them. Ids only count up, so a released id is not
// given out again and late images for it find nothing.
struct Receivers {
    std::mutex mutex;
    uint64_t nextId = kFirstSurfaceId;
    std::map<uint64_t, std::shared_ptr<OH_ImageReceiverNative>> byId;
};

// Never destroyed, so a thread still sending at exit finds it intact.
Receivers& AllReceivers()
{
    static Receivers* receivers = new Receivers;
    return *receivers;
}

}  // namespace

extern "C" {

Image_ErrorCode OH_ImageReceiverOptions_Create(OH_ImageReceiverOptions** options)
{
    if (options == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    *options = new OH_ImageReceiverOptions;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageReceiverOptions_SetSize(OH_ImageReceiverOptions* options, Image_Size size)
{
    if (options == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    options->size = size;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageReceiverOptions_GetSize(OH_ImageReceiverOptions* options, Image_Size* size)
{
    if (options == nullptr || size == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    *size = options->size;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageReceiverOptions_SetCapacity(OH_ImageReceiverOptions* options, int32_t capacity)
{
    if (options == nullptr || capacity <= 0) {
        return IMAGE_BAD_PARAMETER;
    }
    options->capacity = capacity;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageReceiverOptions_GetCapacity(OH_ImageReceiverOptions* options, int32_t* capacity)
{
    if (options == nullptr || capacity == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    *capacity = options->capacity;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageReceiverOptions_Release(OH_ImageReceiverOptions* options)
{
    delete options;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageReceiverNative_Create(OH_ImageReceiverOptions* options, OH_ImageReceiverNative** receiver)
{
    if (options == nullptr || receiver == nullptr || options->capacity <= 0) {
        return IMAGE_BAD_PARAMETER;
    }
    auto made = std::make_shared<OH_ImageReceiverNative>();
    // Copied, so the caller can change or release its options afterwards.
    made->options = *options;
    Receivers& all = AllReceivers();
    std::lock_guard<std::mutex> lock(all.mutex);
    made->surfaceId = all.nextId++;
    all.byId[made->surfaceId] = made;
    *receiver = made.get();
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageReceiverNative_GetReceivingSurfaceId(OH_ImageReceiverNative* receiver, uint64_t* surfaceId)
{
    if (receiver == nullptr || surfaceId == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    *surfaceId = receiver->surfaceId;
    return IMAGE_SUCCESS;
}

// Takes the oldest image and makes room for one more. The caller owns it and must pass it to
// OH_ImageNative_Release. An empty queue gives IMAGE_NO_IMAGE at once, without waiting.
Image_ErrorCode OH_ImageReceiverNative_ReadNextImage(OH_ImageReceiverNative* receiver, OH_ImageNative** image)
{
    if (receiver == nullptr || image == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(receiver->mutex);
    if (receiver->images.empty()) {
        return IMAGE_NO_IMAGE;
    }
    *image = receiver->images.front().release();
    receiver->images.pop_front();
    return IMAGE_SUCCESS;
}

// Replaces the earlier callback; null turns notification off. Images already waiting do not
// trigger the new one.
Image_ErrorCode OH_ImageReceiverNative_On(OH_ImageReceiverNative* receiver, OH_ImageReceiver_OnCallback callback)
{
    if (receiver == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(receiver->mutex);
    receiver->callback = callback;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageReceiverNative_Release(OH_ImageReceiverNative* receiver)
{
    if (receiver == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    Receivers& all = AllReceivers();
    std::lock_guard<std::mutex> lock(all.mutex);
    // Drops the map's reference. If SendImage is busy with this receiver, its own reference keeps
    // the object alive until the callback returns. Images still queued go with the receiver, while
    // those already read stay with their reader.
    return all.byId.erase(receiver->surfaceId) == 1 ? IMAGE_SUCCESS : IMAGE_BAD_PARAMETER;
}

Image_ErrorCode OH_ImageNative_GetComponentTypes(OH_ImageNative* image, uint32_t** types, size_t* typeSize)
{
    if (image == nullptr || typeSize == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    *typeSize = 1;
    // With null types the caller learns just the count. Otherwise it gets a pointer into the
    // image, which it must not free.
    if (types != nullptr) {
        *types = &image->componentType;
    }
    return IMAGE_SUCCESS;
}

// The type must be the one the image was sent with. The buffer stays part of the image and is not
// released separately.
Image_ErrorCode OH_ImageNative_GetByteBuffer(OH_ImageNative* image, uint32_t componentType,
                                             OH_NativeBuffer** nativeBuffer)
{
    if (image == nullptr || nativeBuffer == nullptr || componentType != image->componentType) {
        return IMAGE_BAD_PARAMETER;
    }
    *nativeBuffer = &image->buffer;
    return IMAGE_SUCCESS;
}

// Gives the bytes actually held, which can be fewer than the config's stride and height suggest
// when the sender cut the buffer short.
Image_ErrorCode OH_ImageNative_GetBufferSize(OH_ImageNative* image, uint32_t componentType, size_t* size)
{
    if (image == nullptr || size == nullptr || componentType != image->componentType) {
        return IMAGE_BAD_PARAMETER;
    }
    *size = image->buffer.bytes.size();
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageNative_Release(OH_ImageNative* image)
{
    delete image;
    return IMAGE_SUCCESS;
}

void OH_NativeBuffer_GetConfig(OH_NativeBuffer* buffer, OH_NativeBuffer_Config* config)
{
    if (buffer != nullptr && config != nullptr) {
        *config = buffer->config;
    }
}

// Gives the image's own bytes, not a copy. The address holds until the image is released, and
// Unmap does not end it.
int32_t OH_NativeBuffer_Map(OH_NativeBuffer* buffer, void** virAddr)
{
    if (buffer == nullptr || virAddr == nullptr) {
        return -1;
    }
    *virAddr = buffer->bytes.data();
    return 0;
}

int32_t OH_NativeBuffer_Unmap(OH_NativeBuffer* buffer)
{
    return buffer != nullptr ? 0 : -1;
}

}  // extern "C"

namespace OhosHost {

// Returns false only for an unknown surface id. A picture dropped because the queue is full still
// returns true, but does not trigger the callback.
bool SendImage(uint64_t surfaceId, uint32_t componentType, const OH_NativeBuffer_Config& config,
               std::vector<uint8_t> bytes)
{
    std::shared_ptr<OH_ImageReceiverNative> receiver;
    {
        Receivers& all = AllReceivers();
        std::lock_guard<std::mutex> lock(all.mutex);
        const auto it = all.byId.find(surfaceId);
        if (it == all.byId.end()) {
            return false;
        }
        // Taking a share under the lock keeps the receiver alive through the rest of the call,
        // even if another thread releases it.
        receiver = it->second;
    }
    OH_ImageReceiver_OnCallback callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(receiver->mutex);
        // With a capacity of 2, a third unread image is dropped and the two older ones stay.
        if (static_cast<int32_t>(receiver->images.size()) >= receiver->options.capacity) {
            return true;
        }
        auto image = std::make_unique<OH_ImageNative>();
        image->componentType = componentType;
        image->buffer.config = config;
        image->buffer.bytes = std::move(bytes);
        receiver->images.push_back(std::move(image));
        callback = receiver->callback;
    }
    // Called with no lock held, because the callback would normally read the image, and
    // ReadNextImage takes the receiver's mutex. It runs on the sender's thread, so a slow callback
    // holds the sender up.
    if (callback != nullptr) {
        callback(receiver.get());
    }
    return true;
}

}  // namespace OhosHost
