#include "processor/OBAudioProcessor.h"
#include "processor/OBAudioParameterFloat.h"
#include "processor/OBLogger.h"
#include "shell/OBAudioProcessorEditor.h"

namespace
{
    juce::String mainVolumeToText (float value, int maximumLength)
    {
        auto dB = value > 0.0f ? 20.0 * std::log10 ((double) value) : -100.0;
        dB = juce::jmax (-100.0, dB);
        return juce::String (dB).substring (0, juce::jmax (0, maximumLength));
    }

    float mainVolumeFromText (const juce::String& text)
    {
        const auto dB = text.getDoubleValue();
        return dB > -100.0 ? (float) std::pow (10.0, dB * 0.05) : 0.0f;
    }
}

juce::AudioProcessor::BusesProperties OBAudioProcessor::makeBusesProperties()
{
    auto buses = BusesProperties().withOutput ("Main Output", juce::AudioChannelSet::stereo(), true);
    for (int i = 1; i <= OBProcessorConfig::numAuxOutputBuses; ++i)
        buses = buses.withOutput ("Aux Output " + juce::String (i), juce::AudioChannelSet::stereo(), false);
    return buses;
}

OBAudioProcessor::OBAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties()),
      stateHolder (*this, nullptr, "Ombrellophone", {})
{
    OBLogger::acquireInstance();
    OBLogger::logDebug ("OBAudioProcessor constructor called.");
    createHostParameters();
}

OBAudioProcessor::~OBAudioProcessor()
{
    OBLogger::deleteInstance();
}

void OBAudioProcessor::createHostParameters()
{
    auto* mainVolume = new OBAudioParameterFloat ({ "mainVolume", 1 }, "Main Volume",
                                                  { 0.0f, 4.0f, 0.0000001f }, 1.0f, "dB",
                                                  mainVolumeToText, mainVolumeFromText);
    addParameter (mainVolume);
    hostParameters.add (mainVolume);

    auto* mainTuning = new OBAudioParameterFloat ({ "mainTuning", 1 }, "Main Tuning",
                                                  { -36.0f, 36.0f, 0.01f }, 0.0f, "semitones");
    addParameter (mainTuning);
    hostParameters.add (mainTuning);

    for (int i = 0; i < OBProcessorConfig::numGenericParameters; ++i)
    {
        auto* p = new OBAudioParameterFloat ({ "param" + juce::String (i).paddedLeft ('0', 3), 1 }, {},
                                             { 0.0f, 1.0f, 0.01f }, 0.0f, {});
        addParameter (p);
        hostParameters.add (p);
    }
}

const juce::String OBAudioProcessor::getName() const
{
    return OBProcessorConfig::productName;
}

juce::String OBAudioProcessor::getProductNameAndVersion() const
{
    return juce::String (OBProcessorConfig::productName) + " " + OBProcessorConfig::productVersion
         + " (" + juce::AudioProcessor::getWrapperTypeDescription (wrapperType) + ")";
}

void OBAudioProcessor::prepareToPlay (double, int) {}
void OBAudioProcessor::releaseResources() {}

void OBAudioProcessor::memoryWarningReceived()
{
    listeners.call ([] (Listener& l) { l.lowMemoryWarning(); });
}

void OBAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    OBLogger::markAudioThread();
    juce::ScopedNoDenormals noDenormals;
    keyboardState.processNextMidiBuffer (midi, 0, buffer.getNumSamples(), true);
    buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* OBAudioProcessor::createEditor()
{
    return new OBAudioProcessorEditor (*this);
}

void OBAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = stateHolder.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void OBAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName ("Ombrellophone"))
            stateHolder.replaceState (juce::ValueTree::fromXml (*xml));
}

bool OBAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;

    const auto mainOut = layouts.getMainOutputChannelSet();
    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    for (int bus = 1; bus <= OBProcessorConfig::numAuxOutputBuses && bus < layouts.outputBuses.size(); ++bus)
    {
        const auto set = layouts.outputBuses.getReference (bus);
        if (! set.isDisabled() && set != juce::AudioChannelSet::mono() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

// The wrappers' factory: detailed logging while a processor is built.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    OBLogger::setMinimumLevel (200);
    return new OBAudioProcessor();
}
