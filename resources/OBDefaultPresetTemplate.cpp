/*
 * Supplies two XML texts that belong together: the panel's knobs address effects by their place in
 * the effects text, not by name. Both are raw string literals, so quotes and line breaks need no
 * escaping and reach the parser as written. Including the header matters, because its extern
 * declarations give these const pointers external linkage, which constants at namespace scope
 * otherwise lack.
 */
#include "resources/OBDefaultPresetTemplate.h"

// Positions 0, 1 and 2 of the effects are what the knob bindings below name.
// The Reverb knob carries textColor twice; the XML reader keeps both and a
// lookup gives the first.
namespace OBDefaultPresetTemplate
{
    // Inserting or reordering an effect shifts the positions, so the Tone, Chorus and Reverb
    // bindings must change with it. The starting values agree with the knobs: chorus mix 0.0 with
    // value 0, wetLevel 0.5 with 50 percent.
    const char* const defaultEffectsTemplate = R"xml(<effects>
  <effect type="lowpass" frequency="22000.0"/>
  <effect type="chorus" mix="0.0" modDepth="0.2" modRate="0.2"/>
  <effect type="reverb" wetLevel="0.5"/>
</effects>
)xml";

    // The first four knobs bind to the amp envelope, the last three to effects. Reverb runs from 0
    // to 100 and is mapped linearly onto 0 to 1, so its value 50 gives 0.5. Tone goes through a
    // table of input,output pairs: its range starts at 0.5, paired with 1100, so the three lower
    // pairs are out of the knob's reach, and its top value 1 lies just below the last pair's
    // 1.0001.
    const char* const defaultUiTemplate = R"xml(<ui width="812" height="375" bgImage="Images/background.jpg">
  <tab name="main">
    <labeled-knob x="255" y="80" width="100" textSize="16" textColor="AA000000"
                  trackForegroundColor="CC000000" trackBackgroundColor="66999999"
                  label="Attack" type="float" minValue="0.0" maxValue="5" value="0.2">
      <binding type="amp" level="instrument" position="0" parameter="ENV_ATTACK"/>
    </labeled-knob>
    <labeled-knob x="330" y="80" width="100" textSize="16" textColor="AA000000"
                  trackForegroundColor="CC000000" trackBackgroundColor="66999999"
                  label="Decay" type="float" minValue="0.0" maxValue="5" value="1">
      <binding type="amp" level="instrument" position="0" parameter="ENV_DECAY"/>
    </labeled-knob>
    <labeled-knob x="405" y="80" width="100" textSize="16" textColor="AA000000"
                  trackForegroundColor="CC000000" trackBackgroundColor="66999999"
                  label="Sustain" type="float" minValue="0.0" maxValue="1" value="1">
      <binding type="amp" level="instrument" position="0" parameter="ENV_SUSTAIN"/>
    </labeled-knob>
    <labeled-knob x="480" y="80" width="100" textSize="16" textColor="AA000000"
                  trackForegroundColor="CC000000" trackBackgroundColor="66999999"
                  label="Release" type="float" minValue="0.01" maxValue="4.0" value="0.1">
      <binding type="amp" level="instrument" position="0" parameter="ENV_RELEASE"/>
    </labeled-knob>
    <labeled-knob x="562" y="80" width="100" textSize="16" textColor="AA000000"
                  trackForegroundColor="CC000000" trackBackgroundColor="66999999"
                  label="Chorus" type="float" minValue="0.0" maxValue="1" value="0">
      <binding type="effect" level="instrument" position="1" parameter="FX_MIX"/>
    </labeled-knob>
    <labeled-knob x="635" y="80" width="100" textSize="16" textColor="AA000000"
                  trackForegroundColor="CC000000" trackBackgroundColor="66999999"
                  label="Tone" type="float" minValue="0.5" maxValue="1" value="1">
      <binding type="effect" level="instrument" position="0" parameter="FX_FILTER_FREQUENCY"
               translation="table"
               translationTable="0,33;0.3,150;0.4,450;0.5,1100;0.7,4100;0.9,11000;1.0001,22000"/>
    </labeled-knob>
    <labeled-knob x="710" y="80" width="100" textSize="16" textColor="AA000000"
                  trackForegroundColor="CC000000" trackBackgroundColor="66999999"
                  label="Reverb" type="percent" minValue="0" maxValue="100" textColor="CC000000"
                  value="50">
      <binding type="effect" level="instrument" position="2" parameter="FX_REVERB_WET_LEVEL"
               translation="linear" translationOutputMin="0" translationOutputMax="1"/>
    </labeled-knob>
  </tab>
</ui>
)xml";
}
