function model = lumblocks_model()
    // What every lumblocks block shares: the bridge as its computational
    // function, a sample time inherited from its inputs, direct feedthrough.
    model = scicos_model();
    model.sim = list("lumblocks_bridge", 4);
    model.evtin = [];
    model.blocktype = "c";
    model.dep_ut = [%t %f];
endfunction
