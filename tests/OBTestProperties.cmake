# Read by ctest after the discovered tests are listed (tests/CMakeLists.txt).

# The tests that start a JACK server of their own take turns: each server
# takes an entry of JACK's shared registry, and servers starting together on
# a loaded machine can miss their start-up deadline.
foreach(jackTest
        OBStandaloneAudioDeviceThread.PlaysAgainAfterTheJackServerStopsAndComesBackAtAnotherRate
        OBStandaloneAudioDeviceThread.OpensTheChosenJackDeviceOnceItsServerStartsAfterTheProgram)
    set_tests_properties("${jackTest}" PROPERTIES RESOURCE_LOCK jack_server)
endforeach()
