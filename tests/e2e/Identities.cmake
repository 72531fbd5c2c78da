# The test identities: the programs of other add-ons and versions that share
# the game folder with this build's add-on (tests/e2e/shared_game_folder_test.cpp).
# Each is this build's code linked with another AddonIdentity.cpp; the test
# packs each one's data file from the sample add-on. None goes on a medium.
#
#   tramox      another add-on of the same publisher for the same game
#   brunox-1.4  this add-on in version 1.4 (an update of V1.3)
addon_identity_programs(tramox
  VERSION "1.0.0.0"
  PRODUCT_TITLE "KOVARI 2 – Addon Tramox"
  PRODUCT_FOLDER "KOVARI2 Addon Tramox"
  DATA_FILE "Tramox-Update-V1-0"
  MANUAL "KOVARI-Tramox_Handbuch_DE_v1-0.pdf")
addon_identity_programs(brunox-1.4
  VERSION "1.4.0.0"
  DATA_FILE "Brunox-Update-V1-4"
  MANUAL "KOVARI-Brunox_Handbuch_DE_v1-4.pdf")
