#pragma once

// The application side of the latency benchmarks, as vcam-probe plays it: the primary build of
// the virtual camera in a graph, its pin connected in the type of one of its caps to a sample
// grabber that hands every sample to a callback, and the graph running until it is destroyed.

#include "frontends/dshow-filter/CPushSourceDesktop.h"
#include "frontends/dshow-filter/FilterIdentity.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/SampleGrabberPin.h"

#include <functional>

class ProbeGraph {
public:
    ProbeGraph(int32_t capsIndex, std::function<HRESULT(IMediaSample*)> take)
    {
        HRESULT result = S_OK;
        CUnknown* made = CPushSourceDesktop::CreateInstance(nullptr, &result);
        made->NonDelegatingAddRef();
        made->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter_));
        made->NonDelegatingRelease();
        grabber_ = SampleGrabberPin::Create(std::move(take));
        graph_ = FilterGraph::Create();
        graph_->AddFilter(filter_, L"camera");
        filter_->FindPin(L"Capture", &pin_);
        IAMStreamConfig* config = nullptr;
        filter_->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
        CMediaType* type = nullptr;
        VideoStreamConfigCaps caps{};
        config->GetStreamCaps(capsIndex, &type, reinterpret_cast<uint8_t*>(&caps));
        config->Release();
        graph_->ConnectDirect(pin_, grabber_, type);
        DeleteMediaType(type);
        graph_->Run();
    }
    ~ProbeGraph()
    {
        graph_->Stop();
        pin_->Disconnect();
        grabber_->Disconnect();
        pin_->Release();
        grabber_->Release();
        graph_->Release();
        filter_->Release();
    }
    ProbeGraph(const ProbeGraph&) = delete;
    ProbeGraph& operator=(const ProbeGraph&) = delete;

private:
    IBaseFilter* filter_ = nullptr;
    SampleGrabberPin* grabber_ = nullptr;
    FilterGraph* graph_ = nullptr;
    IPin* pin_ = nullptr;
};

// The filter core asks which build it is: here the primary x64 build, which the service gives
// the default scene.
const FilterIdentity& BuildIdentity()
{
    static const FilterIdentity identity{FilterProcessor::X64, 0};
    return identity;
}
