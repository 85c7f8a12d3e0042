function [fails, params] = lumprod_checks ()
  % [FAILS, PARAMS] = lumprod_checks (): the checks of the command-line
  % call that are lumprod's own, for check_block; FAILS lists what failed,
  % PARAMS are parameters the block accepts, for the checks every block
  % gets.
  params = {[2 3 4]};
  fails = {};
  finite = "Parameters must be real finite vectors";
  count = "The parameter must be a 3 elements vector";
  below = "Dimensions must be greater than zero";
  large = "Dimensions are too large";
  sizes = {
    {[1 1 1]},                   [1 1],        1,          [0 3]
    {[2 3 4]},                   [6 12],       8,          [0 3]
    {[2; 3; 4]},                 [6 12],       8,          [0 3]
    {reshape([2 3 4], 1, 1, 3)}, [6 12],       8,          [0 3]
    {[3 1 2]},                   [3 2],        6,          [0 3]
    {[2.5 2 2]},                 [5 4],        5,          [0 3]
    {single([2.5 2 2])},         [5 4],        5,          [0 3]
    {[1.9 1.9 1.9]},             [3 3],        3,          [0 3]
    % The largest widths that still fit a 32-bit signed integer.
    {[46340 1 46340]},           [46340 46340], 2147395600, [0 3]
    {[1 2147483647 1]},          [2147483647 2147483647], 1, [0 3]
  };
  fails = check_sizes ("lumprod", sizes, fails);
  msgs = {
    {[]},                      finite
    {zeros(1, 0)},             finite
    {"abc"},                   finite
    {true(1, 3)},              finite
    {{2, 3, 4}},               finite
    {struct("m", 2, "p", 3, "n", 4)}, finite
    {sparse([2 3 4])},         finite
    {[2+1i 3 4]},              finite
    {complex([2 3 4], [0 0 0])}, finite
    {[Inf 2 3]},               finite
    {[2 NaN 4]},               finite
    {[2 3 -Inf]},              finite
    {[2 Inf]},                 finite
    {[2 3]},                   count
    {[2 3 4 5]},               count
    {5},                       count
    {[0.5 1 1]},               below
    {[1 1 0.999]},             below
    {[0 2 2]},                 below
    {[2 -1 2]},                below
    {int32([2 0 4])},          below
    {[46341 1 46341]},         large
    {[65536 65536 65536]},     large
    {[1 2147483648 1]},        large
    {int64([1 2147483648 1])}, large
    {[1e300 1e300 1e300]},     large
  };
  fails = check_messages ("lumprod", msgs, fails);
  fails = check_count ("lumprod", 1, {{}, {[2 3 4], [2 3 4]}}, fails);
  fails = check_classes ("lumprod", [2 3 4], {}, fails);
endfunction
