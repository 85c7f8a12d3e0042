function [fails, params] = lumpseudo_checks ()
  % [FAILS, PARAMS] = lumpseudo_checks (): the checks of the command-line
  % call that are lumpseudo's own, for check_block; FAILS lists what failed,
  % PARAMS are parameters the block accepts, for the checks every block
  % gets.
  % Widths from the dimension vector [a b]: input and output a*b truncated;
  % RWork (min(a, b)*((a+b)+2)) truncated, plus 1 for the tolerance; IWork 2.
  params = {[3 2], 1};
  fails = {};
  fails = check_svd_dims ("lumpseudo", {1}, fails);
  sizes = {
    {[3 2], 1},       6,  6,  [15 2]
    {[3; 2], 1},      6,  6,  [15 2]
    {[2 3], 1},       6,  6,  [15 2]
    {[3 3], 1},       9,  9,  [25 2]
    {[1 1], 1},       1,  1,  [5 2]
    {[1 4], 1},       4,  4,  [8 2]
    {[2.5 4], 1},     10, 10, [22 2]
    {single([2.5 4]), 1}, 10, 10, [22 2]
    {[2.9 2.1], 1},   6,  6,  [15 2]
    {[1.5 3], 1},     4,  4,  [10 2]
    % The tolerance passes whatever its size, as long as it is above zero.
    {[3 2], Inf},     6,  6,  [15 2]
    {[3 2], 1e-300},  6,  6,  [15 2]
    {[3 2], 2^52},    6,  6,  [15 2]
    {[3 2], int32(3)}, 6, 6,  [15 2]
    {[3 2], single(0.5)}, 6, 6, [15 2]
    {[3 2], true},    6,  6,  [15 2]
    % The largest that fit: RWork, the tolerance included, is 2^31 - 1 long.
    {[1 2147483643], 1}, 2147483643, 2147483643, [2147483647 2]
  };
  fails = check_sizes ("lumpseudo", sizes, fails);
  real_number = "The parameter must be a real number";
  above_zero = "Tolerance must be greater than zero";
  msgs = {
    {[3 2], 0},           above_zero
    {[3 2], -0},          above_zero
    {[3 2], -1},          above_zero
    {[3 2], -Inf},        above_zero
    {[3 2], NaN},         above_zero
    {[3 2], false},       above_zero
    {[3 2], int8(-2)},    above_zero
    {[3 2], [1 2]},       real_number
    {[3 2], []},          real_number
    {[3 2], sparse(1)},   real_number
    {[3 2], 1i},          real_number
    {[3 2], complex(1, 0)}, real_number
    {[3 2], "a"},         real_number
    {[3 2], {1}},         real_number
    {[3 2], struct("t", 1)}, real_number
    {[1 2147483644], 1},  "Dimensions are too large"
    {[2147483644 1], 1},  "Dimensions are too large"
    % The dimension vector is checked first.
    {[2 3 4], 0},         "The parameter must be a 2 elements vector"
    {[0.5 3], [1 2]},     "Dimensions must be greater than zero"
  };
  fails = check_messages ("lumpseudo", msgs, fails);
endfunction
