# The longest of the discovered tests, each with about its seconds on a busy
# machine. Without timings of its own (a clean build folder) ctest starts the
# costliest first, so that no run of minutes starts last and holds up the end;
# once it has timed a run it goes by its own figures. A name that no longer
# exists is passed over.
foreach(entry
    "SampleLooksRun.TheVictoryPictureReadsItsWord 190"
    "SampleVoteNetRun.BothSeeTheScoreboardThenVoteTheirWayOntoTheNextMapAndPlayThere 180"
    "SamplePawnsNetRun.HostAndClientSeeEachOtherAndTheZedsHurtTheClient 120"
    "SampleSettingsRun.TheVoteWindowOpensTakesTheVoteAndClosesAfterTheWin 115"
    "StartupTest.StartupEventsFollowTheOptions 80"
    "SampleBossRun.HurtTheBossIsKnockedDownAndFlees 80"
    "SampleMenuLooksRun.TheMapVoteTitleAndRowsRead 75"
    "HostileClientRun.EveryCheatIsRefusedWithItsReasonAndTheHonestMatchGoesOn 75"
    "HostileClientRun.AFloodOfEveryClientMessageLeavesTheHostsLogUnderFiveMegabytesAMinute 70"
    "SampleZedsNetRun.TheHostsZedsArePuppetsOnTheClientAndItsKillIsCredited 60"
    "SampleHostileRowsRun.AFakeClientsMadeUpDamageTypesLeaveARealClientsTypeApplied 60"
    "SampleStartsNetRun.PlayersStartApartTheDeadComeBackAndZedTimeIsShared 60"
    "SampleLauncherScreen.CheckHostOfAClosedPortFails 50"
    "HostileWorldRun.PawnPickupAndDoorCheatsAreRefusedAndTheBoardShowsTheHostsFigures 45"
    "SampleLooksRun.ZedsAreSolidFiguresOfTheirOwnSizes 45"
    "SampleLooksRun.TheDefeatPictureReadsItsWord 40"
    "SampleZedsRun.ShotsAimedAtATallZedsHeadStrikeIt 35"
    "SampleTourRun.EachMapsTourFinishesAndLogsItsWorstFrame 35"
    "SampleMenusRun.EscapePausesAGamePlayedAlone 35"
    "SampleLooksRun.ThePistolInHandHasShadesAndFires 30"
    "SampleJoinRun.AClientJoinsTheHostFollowsItsTravelAndEndsWithIt 30")
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()

# The window takes clicks only while it has the input focus, and the tests
# that give it the focus share one display: one at a time, or they take it
# from each other.
foreach(name
    "WindowPluginTest.MouseButtonsArePressedForOneFrameAndHeldUntilReleased"
    "WindowPluginTest.TwoClicksBetweenTwoFramesArePressesOfTwoFrames")
  set_tests_properties("${name}" PROPERTIES RESOURCE_LOCK window_focus)
endforeach()
